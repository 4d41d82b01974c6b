// The one loader of optional components: a library that opens and gives its functions, one that
// is missing, one that lacks a function, optional functions, and the message a road shows.
#include "captura/util/biblioteca.h"

#include <gtest/gtest.h>

#include <cstring>

// Declared only so that a holder can name a function that no library has.
extern "C" int captura_funcion_que_no_existe(int);

namespace captura {
namespace {

struct Libc : util::Componente {
  CAPTURA_FUNCION(strlen);
  CAPTURA_FUNCION(captura_funcion_que_no_existe);
};

TEST(Biblioteca, PresenteConSusFunciones) {
  int llamadas = 0;
  const Libc* c = util::abrir_componente<Libc>({"libcaptura-no-existe.so.1", "libc.so.6"}, [&](Libc& c) {
    ++llamadas;
    CAPTURA_RESOLVER(c, strlen);
    CAPTURA_RESOLVER_OPCIONAL(c, captura_funcion_que_no_existe);
  });
  ASSERT_TRUE(*c) << c->motivo;
  EXPECT_EQ(llamadas, 1);
  EXPECT_EQ(c->strlen("hola"), 4u);
  EXPECT_EQ(c->captura_funcion_que_no_existe, nullptr);  // optional: the component stays present
}

TEST(Biblioteca, AusenteConElMotivoDelCargador) {
  struct Caso {
    const char* nombre;
    const char* archivo;
    bool con_funcion_que_falta;
    const char* motivo;  // part of it
  };
  const Caso casos[] = {
      {"sin archivo", "libcaptura-no-existe.so.1", false, "libcaptura-no-existe.so.1: cannot open shared object file"},
      {"sin la funcion", "libc.so.6", true, "falta la función captura_funcion_que_no_existe: "},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const bool falta = caso.con_funcion_que_falta;
    const Libc* c = util::abrir_componente<Libc>({caso.archivo}, [falta](Libc& c) {
      CAPTURA_RESOLVER(c, strlen);
      if (falta) CAPTURA_RESOLVER(c, captura_funcion_que_no_existe);
    });
    EXPECT_FALSE(*c);
    EXPECT_EQ(c->bib, nullptr);
    EXPECT_NE(c->motivo.find(caso.motivo), std::string::npos) << c->motivo;
    EXPECT_EQ(util::mensaje_de_falta(*c, "Falta la prueba. Instálala con: sudo apt install prueba"),
              "Falta la prueba. Instálala con: sudo apt install prueba (" + c->motivo + ")");
  }
}

// Names of other systems' libraries are never tried, so they add nothing to the reason.
TEST(Biblioteca, SoloLosNombresDeEsteSistema) {
  std::string motivo = "antes";
  EXPECT_EQ(
      util::abrir_biblioteca({"libcaptura.4.dylib", "captura.dll", "/Sistema/Captura.framework/Captura"}, &motivo),
      nullptr);
  EXPECT_EQ(motivo, "");
  EXPECT_EQ(util::mensaje_de_falta(util::Componente{}, "Falta algo."), "Falta algo.");
}

}  // namespace
}  // namespace captura
