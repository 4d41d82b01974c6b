// Paths as the person wrote them: tidied without asking the file system, and their file name.
#include "captura/util/ruta.h"

#include <gtest/gtest.h>

namespace captura::util {
namespace {

TEST(Ruta, SeLimpiaSinResolverNada) {
  const struct {
    const char* ruta;
    const char* limpia;
    const char* nombre;
  } casos[] = {
      {"doc.png", "doc.png", "doc.png"},
      {"./carpeta//doc.png", "carpeta/doc.png", "doc.png"},
      {"/tmp/./a//b/", "/tmp/a/b", "b"},
      {"../x/../doc.png", "../x/../doc.png", "doc.png"},  // ".." stays: a link may stand in between
      {"//", "/", ""},
      {"", ".", ""},
      {"./.", ".", ""},
      {"-raro.png", "-raro.png", "-raro.png"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(limpiar_ruta(c.ruta), c.limpia) << c.ruta;
    EXPECT_EQ(nombre_de_archivo(c.ruta), c.nombre) << c.ruta;
  }
}

}  // namespace
}  // namespace captura::util
