// The price of AI calls in pesos: the worked examples to the last bit of the double, the
// rounding of the token estimate, and prices taken from the settings as they are.
#include "captura/config.h"
#include "captura/ia.h"

#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace captura {
namespace {

void precios(double entrada, double salida, double usd_clp) {
  config::PRECIO_ENTRADA_USD_MTOK = entrada;
  config::PRECIO_SALIDA_USD_MTOK = salida;
  config::USD_CLP = usd_clp;
}

TEST(ModeloDeCosto, PrecioDeUnaLlamada) {
  precios(1.0, 5.0, 950.0);
  EXPECT_EQ(config::costo_clp(1000, 100), 1.425);
  EXPECT_EQ(config::costo_clp(1500, 150), 2.1374999999999997);
}

TEST(ModeloDeCosto, EstimacionesDeLosEjemplos) {
  precios(1.0, 5.0, 950.0);
  const std::pair<long long, double> casos[] = {
      {0, 0.9215},
      {1, 0.9215},
      {3, 0.9215},
      {4, 0.9224499999999999},
      {7, config::costo_clp(222, 150)},
      {3500, 1.8715},
      {6000, 2.5498},
      {10000, 3.6356499999999996},
  };
  for (const auto& [caracteres, pesos] : casos) EXPECT_EQ(ia::costo_estimado(caracteres), pesos) << caracteres;
  EXPECT_EQ(config::costo_clp(220, 150), 0.9215);
  EXPECT_EQ(config::costo_clp(3077, 150), 3.6356499999999996);
  EXPECT_EQ(config::costo_clp(1934, 150), 2.5498);
}

// The estimate cuts the fraction towards zero, also for lengths no text has.
TEST(ModeloDeCosto, LaEstimacionCortaHaciaCero) {
  precios(1.0, 0.0, 1e6);  // one peso per input token
  EXPECT_EQ(ia::costo_estimado(6), 221.0);
  EXPECT_EQ(ia::costo_estimado(7), 222.0);
  EXPECT_EQ(ia::costo_estimado(-7), 218.0);
  EXPECT_EQ(ia::costo_estimado(std::numeric_limits<long long>::max()),
            static_cast<double>(static_cast<long long>(9223372036854775807.0 / 3.5) + 220));
}

// Prices come from the settings and enter the arithmetic as they are, whatever they are.
TEST(ModeloDeCosto, PreciosDeLosAjustes) {
  prueba::CarpetaTemporal casa;
  const prueba::VariableDeEntorno home{"HOME", casa.ruta.string()};
  const prueba::VariableDeEntorno datos{"CAPTURA_DIR_DATOS", (casa.ruta / "datos").string()};
  const prueba::VariableDeEntorno usd{"CAPTURA_USD_CLP", "1000"};
  const prueba::VariableDeEntorno entrada{"CAPTURA_PRECIO_ENTRADA"}, salida{"CAPTURA_PRECIO_SALIDA"};
  entrada.quitar();
  salida.quitar();
  config::cargar();
  EXPECT_EQ(config::costo_clp(1000000, 0), 1000.0);
  EXPECT_EQ(config::costo_clp(0, 1000000), 5000.0);

  precios(-1.0, 5.0, 950.0);
  EXPECT_EQ(config::costo_clp(1000000, 0), -950.0);
  precios(std::nan(""), 5.0, 950.0);
  EXPECT_TRUE(std::isnan(ia::costo_estimado(10)));
  precios(1.0, 5.0, 0.0);
  EXPECT_EQ(ia::costo_estimado(10000), 0.0);
}

}  // namespace
}  // namespace captura
