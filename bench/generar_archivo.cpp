// Fills the archive of CAPTURA_DIR_DATOS with realistic capture records for bench/archivo.sh:
// OCR-like texts of Chilean invoices, receipts, transfers, e-mails and chats with their data.
//   generar_archivo CUANTOS [SEMILLA]
// Records are appended in big transactions straight through the archive's SQLite layer, with
// the same columns and JSON form that guardar writes; one commit per record would take minutes.
#include "captura/almacen.h"
#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace captura;

namespace {

// The word that bench/archivo.sh searches: one comuna in a hundred, so about 1% of records.
const std::vector<std::string> COMUNAS = {"Santiago",
                                          "Providencia",
                                          "Ñuñoa",
                                          "Las Condes",
                                          "Vitacura",
                                          "La Reina",
                                          "Macul",
                                          "Peñalolén",
                                          "La Florida",
                                          "Puente Alto",
                                          "Maipú",
                                          "Pudahuel",
                                          "Quilicura",
                                          "Renca",
                                          "Conchalí",
                                          "Recoleta",
                                          "Independencia",
                                          "Huechuraba",
                                          "Colina",
                                          "Lampa",
                                          "Estación Central",
                                          "Cerrillos",
                                          "Lo Prado",
                                          "Quinta Normal",
                                          "Cerro Navia",
                                          "San Miguel",
                                          "San Joaquín",
                                          "La Cisterna",
                                          "El Bosque",
                                          "La Granja",
                                          "La Pintana",
                                          "San Ramón",
                                          "Lo Espejo",
                                          "Pedro Aguirre Cerda",
                                          "San Bernardo",
                                          "Buin",
                                          "Paine",
                                          "Talagante",
                                          "Peñaflor",
                                          "Melipilla",
                                          "Valparaíso",
                                          "Viña del Mar",
                                          "Quilpué",
                                          "Villa Alemana",
                                          "Concón",
                                          "Quillota",
                                          "La Calera",
                                          "Los Andes",
                                          "San Felipe",
                                          "San Antonio",
                                          "Rancagua",
                                          "Machalí",
                                          "Rengo",
                                          "San Fernando",
                                          "Santa Cruz",
                                          "Curicó",
                                          "Talca",
                                          "Linares",
                                          "Cauquenes",
                                          "Chillán",
                                          "San Carlos",
                                          "Concepción",
                                          "Talcahuano",
                                          "Hualpén",
                                          "Chiguayante",
                                          "San Pedro de la Paz",
                                          "Coronel",
                                          "Lota",
                                          "Los Ángeles",
                                          "Angol",
                                          "Temuco",
                                          "Padre Las Casas",
                                          "Villarrica",
                                          "Pucón",
                                          "Valdivia",
                                          "La Unión",
                                          "Osorno",
                                          "Puerto Montt",
                                          "Puerto Varas",
                                          "Castro",
                                          "Ancud",
                                          "Coyhaique",
                                          "Punta Arenas",
                                          "Puerto Natales",
                                          "Arica",
                                          "Iquique",
                                          "Alto Hospicio",
                                          "Calama",
                                          "Antofagasta",
                                          "Tocopilla",
                                          "Copiapó",
                                          "Vallenar",
                                          "La Serena",
                                          "Coquimbo",
                                          "Ovalle",
                                          "Illapel",
                                          "Vicuña",
                                          "Andacollo",
                                          "Combarbalá",
                                          "Salamanca"};
const std::vector<std::string> EMPRESAS = {
    "Ferretería El Martillo",  "Comercial Andes",       "Distribuidora Sur",    "Servicios Integrales Pacífico",
    "Constructora Cordillera", "Supermercado La Vega",  "Farmacia Central",     "Librería Nacional",
    "Transportes Rápido",      "Inversiones del Norte", "Panadería San José",   "Imprenta Gráfica Chile",
    "Clínica Dental Sonrisa",  "Tecnología y Redes",    "Agrícola Valle Verde", "Maderas del Biobío"};
const std::vector<std::string> PRODUCTOS = {
    "tornillos", "cemento",           "pintura látex",      "cable eléctrico",    "resma papel carta",
    "tóner",     "servicio de aseo",  "arriendo oficina",   "mantención equipos", "honorarios",
    "flete",     "licencia software", "café en grano",      "neumáticos",         "planchas de zinc",
    "guantes",   "medicamentos",      "almuerzo ejecutivo", "asesoría contable"};
const std::vector<std::string> PALABRAS = {"el",       "la",          "de",        "que",      "y",
                                           "en",       "para",        "por",       "con",      "según",
                                           "pago",     "cliente",     "documento", "valor",    "cuenta",
                                           "fecha",    "número",      "cantidad",  "unitario", "descuento",
                                           "despacho", "condición",   "contado",   "crédito",  "vencimiento",
                                           "orden",    "compra",      "sucursal",  "bodega",   "atención",
                                           "gracias",  "preferencia", "consultas", "reclamos", "plazo",
                                           "días",     "hábiles",     "mensual",   "cuota",    "interés",
                                           "saldo",    "anterior",    "abono",     "cargo",    "transferencia",
                                           "banco",    "corriente",   "vista",     "ahorro",   "reunión",
                                           "mañana",   "oficina",     "proyecto",  "entrega"};
const char* MESES[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                       "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};

struct Azar {
  std::mt19937_64 g;
  long long entre(long long a, long long b) { return std::uniform_int_distribution<long long>(a, b)(g); }
  template <class T>
  const T& de(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(entre(0, static_cast<long long>(v.size()) - 1))];
  }
};

// A valid RUT with dots and its modulo-11 check character.
std::string rut(Azar& a) {
  const long long n = a.entre(1000000, 99999999);
  long long s = 0, f = 2;
  for (long long x = n; x > 0; x /= 10, f = f == 7 ? 2 : f + 1) s += (x % 10) * f;
  const long long d = 11 - s % 11;
  const std::string dv = d == 11 ? "0" : d == 10 ? "K" : std::to_string(d);
  return util::formatear_pesos(static_cast<double>(n), 0) + "-" + dv;
}

std::string pesos(long long n) { return "$" + util::formatear_pesos(static_cast<double>(n), 0); }

std::string uuid(Azar& a) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    int v = static_cast<int>(a.entre(0, 15));
    if (i == 12) v = 4;
    if (i == 16) v = 8 + (v & 3);
    s += HEX[v];
  }
  return s;
}

struct Registro {
  std::string tipo, resumen, texto, app;
  double confianza;
  util::Json datos = util::Json::object();
};

Registro inventar(Azar& a, long long n) {
  Registro r;
  const std::string empresa = a.de(EMPRESAS), comuna = a.de(COMUNAS);
  const std::string rut_emisor = rut(a), rut_cliente = rut(a);
  const long long neto = a.entre(5, 5000) * 1000, iva = neto * 19 / 100, total = neto + iva;
  const std::string fecha = std::to_string(a.entre(1, 28)) + " de " + MESES[a.entre(0, 11)] + " de 2025";
  const std::string folio = std::to_string(a.entre(1000, 999999));
  const long long clase = a.entre(0, 99);
  std::string t;
  if (clase < 25) {
    r.tipo = "factura";
    t = empresa + " SpA\nR.U.T.: " + rut_emisor + "\nFACTURA ELECTRÓNICA\nN° " + folio + "\nS.I.I. - " + comuna +
        "\nFecha Emisión: " + fecha + "\nSeñor(es): Cliente " + std::to_string(n % 977) +
        " Ltda.\nR.U.T.: " + rut_cliente + "\nDirección: Av. Principal " + std::to_string(a.entre(100, 9999)) + ", " +
        comuna + "\n";
    for (int i = 0, k = static_cast<int>(a.entre(2, 8)); i < k; ++i)
      t += std::to_string(a.entre(1, 50)) + " " + a.de(PRODUCTOS) + " " + pesos(a.entre(1, 900) * 100) + "\n";
    t += "MONTO NETO " + pesos(neto) + "\nI.V.A. 19% " + pesos(iva) + "\nTOTAL " + pesos(total) +
         "\nTimbre Electrónico SII\nRes. 80 de 2014 Verifique documento: www.sii.cl\n";
    r.resumen = "Factura " + folio + " de " + empresa + " por " + pesos(total);
    r.datos = {{"ruts", {rut_emisor, rut_cliente}},
               {"rut", rut_emisor},
               {"montos", {neto, iva, total}},
               {"total", total},
               {"total_origen", "etiqueta"},
               {"neto", neto},
               {"iva", iva},
               {"folio", folio},
               {"fecha", "2025-03-07"}};
    r.app = "archivo:factura-" + folio + ".pdf";
  } else if (clase < 45) {
    r.tipo = "boleta";
    t = empresa + "\n" + comuna + "\nRUT " + rut_emisor + "\nBOLETA ELECTRÓNICA N° " + folio + "\n" + fecha + "\n";
    for (int i = 0, k = static_cast<int>(a.entre(1, 6)); i < k; ++i)
      t += a.de(PRODUCTOS) + " " + pesos(a.entre(1, 300) * 100) + "\n";
    t += "TOTAL " + pesos(total) + "\nEFECTIVO " + pesos(total) + "\nGracias por su compra\n";
    r.resumen = "Boleta de " + empresa + " por " + pesos(total);
    r.datos = {{"ruts", {rut_emisor}}, {"rut", rut_emisor},          {"montos", {total}},
               {"total", total},       {"total_origen", "etiqueta"}, {"folio", folio}};
    r.app = "Vista Previa";
  } else if (clase < 60) {
    r.tipo = "transferencia";
    t = "Comprobante de transferencia\nBanco de Chile\nFecha: " + fecha + "\nMonto transferido " + pesos(total) +
        "\nCuenta de origen: Cuenta Corriente ****" + std::to_string(a.entre(1000, 9999)) +
        "\nDestinatario: " + empresa + "\nRUT destinatario: " + rut_emisor +
        "\nBanco destino: BancoEstado\n"
        "Comentario: pago servicios " +
        comuna + "\nN° de operación " + folio + "\n";
    r.resumen = "Transferencia de " + pesos(total) + " a " + empresa;
    r.datos = {
        {"ruts", {rut_emisor}}, {"rut", rut_emisor}, {"montos", {total}}, {"total", total}, {"total_origen", "mayor"}};
    r.app = "Google Chrome";
  } else if (clase < 75) {
    r.tipo = "correo";
    const std::string correo = "contacto" + std::to_string(n % 311) + "@empresa" + std::to_string(n % 53) + ".cl";
    t = "De: " + empresa + " <" + correo + ">\nPara: ana@zorvi.cl\nAsunto: Cotización " + folio +
        "\nEstimada Ana:\nAdjunto la cotización solicitada para la obra en " + comuna + " por un total de " +
        pesos(total) + " IVA incluido. Quedamos atentos a sus comentarios.\nSaludos cordiales\n";
    r.resumen = "Correo de " + empresa + ": Cotización " + folio;
    r.datos = {{"montos", {total}},
               {"total", total},
               {"total_origen", "mayor"},
               {"correos", {correo}},
               {"asunto", "Cotización " + folio}};
    r.app = "Mail";
  } else if (clase < 85) {
    r.tipo = "conversacion";
    t = "WhatsApp\nJuan: hola, ¿pudiste ver lo de " + comuna + "?\nAna: sí, mañana lo reviso\nJuan: el monto era " +
        pesos(total) + "\nAna: ok, te confirmo antes de las 12\n";
    r.resumen = "Conversación sobre " + comuna;
    r.datos = {{"montos", {total}}, {"total", total}, {"total_origen", "mayor"}};
    r.app = "WhatsApp";
  } else {
    r.tipo = clase < 90 ? "planilla" : clase < 95 ? "contrato" : "otro";
    t = "Documento " + folio + " " + comuna + "\n";
    r.resumen = "Documento " + folio;
    r.app = "LibreOffice Calc";
  }
  // A few records, spread over the archive, carry the RUT that the substring road looks for.
  if (n % 10000 == 1234) t += "Ref. proveedor RUT 12.345.678-5\n";
  // The rest of an OCR page: running words, so texts run from about 500 to 1500 characters.
  for (long long i = 0, k = a.entre(40, 160); i < k; ++i) t += a.de(PALABRAS) + (i % 12 == 11 ? "\n" : " ");
  r.texto = t;
  r.confianza = static_cast<double>(a.entre(30, 100)) / 100;
  return r;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a benchmark's error ends it with the library's message
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: generar_archivo CUANTOS [SEMILLA]\n");
    return 2;
  }
  const long long cuantos = std::atoll(argv[1]);
  config::cargar();
  auto c = almacen::detalle::conectar();
  almacen::detalle::ejecutar(c, "PRAGMA synchronous = OFF");
  const long long ya = almacen::detalle::filas(c, "SELECT count(*) AS n FROM captura").at(0).at("n").get<long long>();
  Azar a{std::mt19937_64(argc > 2 ? std::strtoull(argv[2], nullptr, 10)
                                  : 20250307ULL + static_cast<unsigned long long>(ya))};
  constexpr long long LOTE = 5000;
  for (long long hecho = 0; hecho < cuantos;) {
    almacen::detalle::Transaccion t(c);
    for (long long i = 0; i < LOTE && hecho < cuantos; ++i, ++hecho) {
      const long long n = ya + hecho;
      const Registro r = inventar(a, n);
      // One capture every five minutes from 2024-01-01.
      const std::time_t momento = 1704067200 + static_cast<std::time_t>(n) * 300;
      std::tm partes{};
      gmtime_r(&momento, &partes);
      char creado[32];
      std::strftime(creado, sizeof creado, "%Y-%m-%dT%H:%M:%S+00:00", &partes);
      almacen::detalle::filas(
          c,
          "INSERT INTO captura (uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, "
          "texto, datos, origen, ruta_imagen, sincronizado) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid(a), creado, "pc-oficina", "ana", r.app, r.tipo, r.confianza, r.resumen, r.texto,
           util::json_linea(r.datos), a.entre(0, 9) == 0 ? "ia" : "reglas", nullptr,
           n % 50 == 0           ? 0
           : a.entre(1, 20) == 1 ? 2
                                 : 1});
      const long long id = sqlite3_last_insert_rowid(c.db);
      almacen::detalle::filas(c, "INSERT INTO captura_fts (rowid, texto, resumen) VALUES (?, ?, ?)",
                              {id, r.texto, r.resumen});
    }
    t.confirmar();
  }
  return 0;
}
