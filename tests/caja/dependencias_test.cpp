// scripts/instalar-dependencias.sh against fake dpkg-query and apt-get: only what is missing is
// installed, a package in a passing state counts as installed, and apt waits for another's lock.
#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

namespace captura {
namespace {

using prueba::Mundo;

TEST(Dependencias, SoloFaltanLosNoInstaladosYAptEsperaElCerrojo) {
  Mundo m;
  const auto registro = m.raiz.ruta / "apt.log";
  // Every package installed but three: one waiting for its triggers, one half-configured, one absent.
  m.programa("dpkg-query",
             "case \"$3\" in\n"
             "  cmake) echo 'install ok triggers-pending';;\n"
             "  zsh) echo 'install ok half-configured';;\n"
             "  lintian) exit 1;;\n"
             "  *) echo 'install ok installed';;\n"
             "esac");
  m.programa("apt-get", "echo \"$*\" >> '" + registro.string() + "'");
  m.programa("sudo", "exec \"$@\"");
  m.binario = "/bin/sh";
  const auto s = m.correr({prueba::fuente("scripts/instalar-dependencias.sh").string()});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.salida, "Instalando: lintian zsh\n");
  EXPECT_EQ(prueba::leer(registro),
            "-o DPkg::Lock::Timeout=600 update -q\n"
            "-o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends lintian zsh\n");
}

}  // namespace
}  // namespace captura
