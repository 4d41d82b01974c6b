// Desktop notifications against a real private session bus and a recording notification service:
// what arrives, the markup a service may read, and every road on which nothing can arrive.
#include "captura/util/notificacion.h"
#include "tests/apoyo/avisos.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace captura {
namespace {

using namespace std::chrono_literals;
using prueba::BusDeSesion;
using prueba::Conducta;
using prueba::ServicioDeAvisos;

// Runs util::notificar against a private session bus that each test gets from this fixture, and
// checks both its result and what the service recorded. The environment is the only link between
// the two sides: notificar finds the bus through the variables set here. The bus is declared first
// because direccion takes its address from it. XDG_RUNTIME_DIR is removed so that no test can
// reach the session bus of the user running it. A test that expects delivery must create its
// service before it notifies.
struct Notificacion : ::testing::Test {
  BusDeSesion bus;
  prueba::VariableDeEntorno direccion{"DBUS_SESSION_BUS_ADDRESS", bus.direccion}, corrida{"XDG_RUNTIME_DIR"};
  Notificacion() { corrida.quitar(); }
};

TEST_F(Notificacion, LlegaConSuTituloSuCuerpoYSuUrgencia) {
  ServicioDeAvisos servicio(bus.direccion);
  EXPECT_TRUE(util::notificar({"Captura guardada: factura", "Factura N° 4521\nRUT 76123456-0", false}));
  EXPECT_TRUE(util::notificar({"La captura falló", "tesseract falló", true}));
  const auto r = servicio.recibidos();
  // Stops the test here if a notice is missing, since r[0] and r[1] are read next.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].app, "captura");
  EXPECT_EQ(r[0].titulo, "Captura guardada: factura");
  EXPECT_EQ(r[0].cuerpo, "Factura N° 4521\nRUT 76123456-0");
  // The third field of the notice picks the urgency: false gives 1 (normal), true gives 2
  // (critical).
  EXPECT_EQ(r[0].urgencia, 1);
  EXPECT_EQ(r[1].titulo, "La captura falló");
  EXPECT_EQ(r[1].urgencia, 2);
  EXPECT_EQ(r[1].icono, "dialog-error");
}

// A service that reads markup would swallow "<b>" and stumble on "&"; a plain one shows them.
TEST_F(Notificacion, ElCuerpoSeEscapaSoloParaUnServicioQueLeeMarcas) {
  const struct {
    Conducta conducta;
    const char* cuerpo;
  } casos[] = {{Conducta::normal, "Ferretería & Cía <b>"}, {Conducta::con_marcas, "Ferretería &amp; Cía &lt;b&gt;"}};
  for (const auto& c : casos) {
    // Created inside the loop, so each service leaves the bus before the next one arrives and its
    // record holds a single notice.
    ServicioDeAvisos servicio(bus.direccion, c.conducta);
    EXPECT_TRUE(util::notificar({"Captura <guardada>", "Ferretería & Cía <b>"}));
    const auto r = servicio.recibidos();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].titulo, "Captura <guardada>");  // the title is never markup
    EXPECT_EQ(r[0].cuerpo, c.cuerpo);
  }
}

TEST_F(Notificacion, UnTextoQueNoEsUtf8LlegaReparado) {
  ServicioDeAvisos servicio(bus.direccion);
  // E9 is "é" in Latin-1 but an unfinished sequence in UTF-8.
  EXPECT_TRUE(util::notificar({"caf\xE9",
                               "a\xFF"
                               "b"}));
  ASSERT_TRUE(servicio.esperar(1));
  EXPECT_EQ(servicio.recibidos()[0].titulo, "caf\uFFFD");
  EXPECT_EQ(servicio.recibidos()[0].cuerpo,
            "a\uFFFD"
            "b");
}

TEST_F(Notificacion, SinDireccionSeBuscaElBusDeLaSesionEnXdgRuntimeDir) {
  prueba::CarpetaTemporal corrida;
  // The socket must be called "bus", the name looked for under XDG_RUNTIME_DIR. The fixture's own
  // bus has no service, so a notice received proves that this one was used.
  BusDeSesion propio("unix:path=" + (corrida.ruta / "bus").string());
  ServicioDeAvisos servicio(propio.direccion);
  direccion.quitar();
  // The local folder hides the fixture's variable of the same name, hence this->.
  this->corrida.poner(corrida.ruta.string());
  EXPECT_TRUE(util::notificar({"hola", "mundo"}));
  EXPECT_EQ(servicio.recibidos().size(), 1u);
}

// None of these may raise, and none may wait beyond its limit.
TEST_F(Notificacion, DondeNadieLoRecibeDaFalsoSinFallar) {
  prueba::CarpetaTemporal vacia;
  // The cases run in order and their changes to the environment stay: the first needs the
  // fixture's address still in place, and the last removes it.
  const struct {
    const char* nombre;
    std::function<void()> preparar;
  } casos[] = {
      {"sin_servicio", [] {}},
      {"bus_que_no_existe", [&] { direccion.poner("unix:path=" + (vacia.ruta / "no").string()); }},
      {"bus_que_habria_que_lanzar", [&] { direccion.poner("autolaunch:"); }},
      {"sin_bus",
       [&] {
         direccion.quitar();
         corrida.poner(vacia.ruta.string());
       }},
  };
  for (const auto& c : casos) {
    c.preparar();
    EXPECT_FALSE(util::notificar({"hola", "mundo"}, 1s)) << c.nombre;
  }
}

TEST_F(Notificacion, UnServicioQueNoContestaNoLoDetieneMasQueSuLimite) {
  // Unlike the case with no service, someone is there to take the call, so the false comes from
  // the 300 ms running out.
  ServicioDeAvisos servicio(bus.direccion, Conducta::mudo);
  EXPECT_FALSE(util::notificar({"hola", "mundo"}, 300ms));
}

}  // namespace
}  // namespace captura
