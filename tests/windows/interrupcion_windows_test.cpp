// Ctrl+C on Windows, delivered by the console as a person's key press is: it cuts a child's wait
// and kills the child, and a second one ends the process. Each runs in a process of its own.
#include "captura/util/interrupcion.h"

#include "captura/util/proceso.h"
#include "captura/util/sistema.h"
#include "tests/windows/apoyo_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

namespace captura::util {
namespace {

using namespace std::chrono_literals;

// The flag stays raised for the life of a process, so each case runs again, alone, in a child
// that has a console of its own to receive the key.
bool dentro() { return variable("CAPTURA_PRUEBA_DENTRO").has_value(); }

ResultadoProceso correr_dentro(const char* caso) {
  OpcionesProceso op;
  op.limite = 60s;
  op.entorno_extra = {{"CAPTURA_PRUEBA_DENTRO", "1"}};
  return correr({pruebas::utf8(ruta_ejecutable()), std::string("--gtest_filter=InterrupcionDentro.") + caso}, op);
}

void pulsar_ctrl_c() { ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError(); }

TEST(Interrupcion, CtrlCCortaLaEsperaDeUnHijoYLoMata) {
  const auto r = correr_dentro("CortaLaEspera");
  EXPECT_EQ(r.estado, 0) << r.salida << r.error;
  EXPECT_NE(r.salida.find("[  PASSED  ] 1 test"), std::string::npos) << r.salida;
}

// Wine's default handler ends the process with status 0, Windows' with STATUS_CONTROL_C_EXIT.
bool bajo_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(Interrupcion, UnSegundoCtrlCTerminaElProcesoComoSiempre) {
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = correr_dentro("UnSegundoTermina");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 9s);
  // Ended in the middle of the case: gtest had no time to report on it.
  EXPECT_NE(r.salida.find("[ RUN      ] InterrupcionDentro.UnSegundoTermina"), std::string::npos) << r.salida;
  EXPECT_EQ(r.salida.find("InterrupcionDentro.UnSegundoTermina ("), std::string::npos) << r.salida;
  if (!bajo_wine()) {
    EXPECT_EQ(static_cast<DWORD>(r.estado), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  }
}

TEST(InterrupcionDentro, CortaLaEspera) {
  if (!dentro()) GTEST_SKIP() << "se corre en un proceso propio";
  instalar_interrupcion();
  std::thread teclado([] {
    // The key comes while the child runs, so the wait itself must notice it.
    for (int i = 0; i < 1000 && pruebas::hijos_vivos() == 0; ++i) Sleep(10);
    pulsar_ctrl_c();
  });
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_THROW(correr({pruebas::utf8(pruebas::hijo()), "dormir", "30000"}), Interrupcion);
  teclado.join();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 15s);
  EXPECT_EQ(pruebas::hijos_vivos(), 0);
  EXPECT_TRUE(interrumpido());
  EXPECT_EQ(WaitForSingleObject(static_cast<HANDLE>(evento_interrupcion()), 0), WAIT_OBJECT_0);
  EXPECT_THROW(comprobar_interrupcion(), Interrupcion);
  // Nothing more is started once the person asked to stop.
  EXPECT_THROW(correr({pruebas::utf8(pruebas::hijo()), "salir", "0"}), Interrupcion);
}

TEST(InterrupcionDentro, UnSegundoTermina) {
  if (!dentro()) GTEST_SKIP() << "se corre en un proceso propio";
  instalar_interrupcion();
  pulsar_ctrl_c();
  for (int i = 0; i < 500 && !interrumpido(); ++i) Sleep(10);
  ASSERT_TRUE(interrumpido());
  pulsar_ctrl_c();
  Sleep(20000);
  FAIL() << "el segundo Ctrl+C no terminó el proceso";
}

}  // namespace
}  // namespace captura::util
