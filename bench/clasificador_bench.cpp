// Throughput of clasificar: a realistic invoice, a megabyte of repeated documents, and inputs
// made to push a backtracking engine into re-reading long runs (the cost must stay linear).
#include "captura/clasificador.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using captura::clasificador::clasificar;

const std::string FACTURA = R"(COMERCIAL LOS AROMOS SpA
Giro: Venta al por mayor de artículos de ferretería y materiales de construcción
R.U.T.: 76.543.210-3
Casa Matriz: Av. Libertador Bernardo O'Higgins 1234, Of. 56, Santiago Centro
Sucursal: Calle Nueva Imperial 890, Ñuñoa — Teléfono +56 2 2345 6789
Correo: facturacion@aromos.cl · www.aromos.cl

FACTURA ELECTRÓNICA
N° Folio 0004587
S.I.I. - SANTIAGO CENTRO

Señor(es): CONSTRUCTORA ANDES LIMITADA
R.U.T.: 96.512.340-7
Giro: Construcción de edificios para uso residencial
Dirección: Los Militares 5620, Piso 9, Las Condes
Comuna: Las Condes          Ciudad: Santiago
Fecha Emisión: 14/03/2025   Fecha Vencimiento: 13/04/2025
Condición de Venta: Crédito 30 días
Orden de compra cliente: OC-2025-0312

Código    Descripción                                   Cant.   P. Unitario      Total
FER-0012  Cemento Polpaico especial saco 25 kg          120     $ 5.490          $ 658.800
FER-0044  Fierro estriado A630-420H 12 mm x 6 m          80      $ 7.250          $ 580.000
FER-0101  Malla acma C-92 2,6 x 5,0 m                    35      $ 24.990         $ 874.650
FER-0230  Clavo corriente 4" caja 25 kg                 10      $ 32.900         $ 329.000
FER-0311  Alambre negro recocido N°18 rollo 25 kg        12      $ 28.500         $ 342.000
FER-0402  Tubo PVC sanitario 110 mm x 6 m                40      $ 9.990          $ 399.600
FER-0517  Pintura látex blanca tineta 18 L               15      $ 46.900         $ 703.500
FER-0620  Guantes de cabritilla par (talla 9)             60      $ 2.390          $ 143.400
FER-0733  Disco de corte metal 4½" × 1 mm                 100     $ 890            $ 89.000
FER-0845  Andamio metálico cuerpo 1,5 m con ruedas       4       $ 189.000        $ 756.000
FER-0912  Carretilla buggy 100 L rueda neumática          6       $ 54.990         $ 329.940
FER-1003  Nivel de aluminio 60 cm, 3 burbujas             20      $ 6.990          $ 139.800

Descuento comercial 5%                                                            $ 243.798
Monto Neto                                                                        $ 4.632.152
Monto Exento                                                                      $ 0
I.V.A. 19%                                                                        $ 880.109
Impuesto adicional                                                                $ 0
Total a Pagar                                                                     $ 5.512.261

Son: CINCO MILLONES QUINIENTOS DOCE MIL DOSCIENTOS SESENTA Y UN PESOS.
Forma de pago: transferencia a cuenta corriente Banco de Chile N° 00-123-45678-09
Valor referencial: UF 142,35 al 14/03/2025
Despacho: retiro en bodega, Camino a Melipilla 10.500, Maipú, de lunes a viernes 8:30 a 17:30.
Las mercaderías viajan por cuenta y riesgo del comprador. Reclamos dentro de 8 días.
Timbre Electrónico SII — Res. 80 de 2014 — Verifique documento: www.sii.cl
CEDIBLE CON SU FACTURA
)";

const std::string CORREO = R"(Bandeja de entrada
De: María José Pérez <mjperez@andes.cl>
Para: contabilidad@aromos.cl
CC: gerencia@andes.cl
Asunto: Pago factura 4587 — programado para el lunes
Estimados: les informamos que la factura N° 4587 por $ 5.512.261 será pagada el 21/03/2025.
Saludos cordiales. Responder a todos · Reenviar
)";

const std::string CHAT = R"(WhatsApp  Juan Carlos  en línea
Hola, ¿llegó el cemento? 10:02
Sí, llegaron 120 sacos 10:05 a. m.
Perfecto, te transfiero hoy 10:06
Ok gracias 10:07 ✓✓ Visto
Escribe un mensaje
)";

std::string repetir(const std::string& pieza, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + pieza.size());
  while (s.size() < bytes) s += pieza;
  return s;
}

void correr(benchmark::State& state, const std::string& texto) {
  for (auto _ : state) benchmark::DoNotOptimize(clasificar(texto));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}

constexpr std::size_t MEGA = 1 << 20;

void BM_Factura3KB(benchmark::State& state) { correr(state, FACTURA); }

void BM_Documentos1MB(benchmark::State& state) {
  static const std::string texto = repetir(FACTURA + "\n" + CORREO + "\n" + CHAT + "\n", MEGA);
  correr(state, texto);
}

// Adversarial inputs, each about a megabyte unless said otherwise.
void BM_Adverso(benchmark::State& state, const std::string& texto) { correr(state, texto); }

const std::string DOLARES = std::string(MEGA, '$');
const std::string DIGITOS = std::string(MEGA, '7');
const std::string DIGITOS_Y_PUNTOS = repetir("1.", MEGA);
const std::string MONTO_INFINITO = "$1" + repetir(".000", MEGA);
const std::string DOLAR_DIGITOS = repetir("$1234567", MEGA);
const std::string RUT_CON_BLANCOS = repetir("12.345.678" + std::string(4000, ' '), MEGA);
const std::string ASUNTOS = repetir("asunto" + std::string(2000, ' '), MEGA);
const std::string ASUNTOS_SALTOS = repetir("Asunto:" + std::string(2000, '\n'), MEGA);
const std::string ARROBAS = std::string(100000, '@');
const std::string PALABRA_LARGA = repetir("factura", MEGA);
const std::string FOLIOS = repetir("folio" + std::string(3000, ' ') + ":" + std::string(3000, ' ') + "x ", MEGA);
const std::string IVAS = repetir("iva x 1.2 ", MEGA);
const std::string CORREOS_ROTOS = repetir("a@b", MEGA);
const std::string HORAS = repetir("10:30 a. m. ", MEGA);
// Not adversarial for the patterns but for normalization: nearly every character is non-ASCII.
const std::string NO_ASCII = repetir("ÑANDÚ ΣΟΦΟΣ — ½ ﬁ № ", MEGA);

}  // namespace

BENCHMARK(BM_Factura3KB);
BENCHMARK(BM_Documentos1MB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, dolares, DOLARES)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, digitos, DIGITOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, digitos_y_puntos, DIGITOS_Y_PUNTOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, monto_sin_fin, MONTO_INFINITO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, dolar_digitos, DOLAR_DIGITOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, rut_y_blancos, RUT_CON_BLANCOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, asuntos_y_blancos, ASUNTOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, asuntos_y_saltos, ASUNTOS_SALTOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, arrobas_100k, ARROBAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, palabra_larga, PALABRA_LARGA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, folios_y_blancos, FOLIOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, ivas_sin_monto, IVAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, correos_rotos, CORREOS_ROTOS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, horas, HORAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adverso, no_ascii, NO_ASCII)->Unit(benchmark::kMillisecond);
