// The capture flow in-process: the summary lines printed for a person.
#include "captura/agente.h"
#include "captura/util/json.h"

#include <gtest/gtest.h>

namespace captura {
namespace {

using util::Json;

struct CasoResumen {
  double confianza;
  Json datos;
  const char* porcentaje;
  const char* tercera;  // nullptr: no third line
};

// The percentage rounds half to even on the product's binary value; lists that repeat other keys
// stay out, other values show as plain text.
TEST(Imprimir, PorcentajeYDatosComoTextoPlano) {
  const CasoResumen casos[] = {
      {0.125, Json::object(), "12%", nullptr},
      {0.135, Json::object(), "14%", nullptr},
      {0.285, Json::object(), "28%", nullptr},
      {0.005, Json::object(), "0%", nullptr},
      {0.995, Json::object(), "100%", nullptr},
      {0.615, Json::object(), "62%", nullptr},
      {0.5, Json{{"ruts", {"1-9"}}, {"montos", {5}}, {"correos", {"a@b.cl"}}}, "50%", nullptr},
      {0.5, Json{{"ruts", {"1-9"}}, {"folio", "007"}, {"total", 1487500}, {"uf", "1.234,56"}}, "50%",
       "  folio=007  total=1487500  uf=1.234,56"},
      {0.5, Json{{"tasa", 0.19}, {"pagado", true}, {"lista", {1, "a"}}, {"nada", nullptr}}, "50%",
       R"(  tasa=0.19  pagado=true  lista=[1, "a"]  nada=null)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.confianza);
    const agente::Resultado r{.uuid = "u",
                              .tipo = "factura",
                              .confianza = c.confianza,
                              .resumen = "Una factura",
                              .datos = c.datos,
                              .app = "Visor",
                              .origen = "reglas",
                              .motor_ocr = "tesseract",
                              .caracteres = 42};
    ::testing::internal::CaptureStdout();
    agente::detalle::_imprimir(r);
    const std::string salida = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(salida, std::string("✓ factura  (") + c.porcentaje + " de confianza, por reglas)\n  Una factura\n" +
                          (c.tercera ? std::string(c.tercera) + "\n" : "") + "  42 caracteres desde Visor, motor tesseract\n");
  }
}

}  // namespace
}  // namespace captura
