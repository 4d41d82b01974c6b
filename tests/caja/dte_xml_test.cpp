// Tax documents exactly: DTEs and an envelope in XML read field by field, the stamp's signature
// checked against its authorisation, a forged total caught, hostile and broken XML refused with
// nothing stored, and the purchase register exported from the archive.
#include "captura/util/json.h"
#include "captura/util/texto.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using util::Json;

std::string dte(const std::string& nombre) { return prueba::fuente("tests/dte/" + nombre).string(); }

// `capturar --json` of a file that must succeed: its result lines, and what went to standard error.
std::vector<Json> capturar(const Mundo& m, const std::string& archivo, std::string* error = nullptr) {
  const auto r = m.correr({"capturar", "--imagen", archivo, "--sin-ia", "--json"});
  EXPECT_EQ(r.estado, 0) << r.error;
  if (error) *error = r.error;
  std::vector<Json> lineas;
  for (const auto& l : util::partir_lineas(r.salida))
    if (!l.empty()) lineas.push_back(util::leer_json(l));
  return lineas;
}

std::size_t avisos(const std::string& error) {
  std::size_t n = 0;
  for (const auto& l : util::partir_lineas(error)) n += l.rfind("Aviso: ", 0) == 0;
  return n;
}

struct Tipo {
  const char* archivo;
  const char* tipo;
  int tipo_dte;
  const char* rut;
  const char* folio;
  const char* fecha;
  long long total;
  const char* montos;  // the keys neto, iva and exento, as they must stand
  std::size_t items;
};

// Every kind of document, every field exact, the signature good and nothing to warn about.
TEST(DteXml, CadaTipoDaSusDatosExactosYSuFirmaVerificada) {
  const Tipo CASOS[] = {
      {"dte_33.xml", "factura", 33, "76123456-0", "18734", "2024-11-08", 1487500, R"({"neto": 1250000, "iva": 237500})",
       6},
      {"dte_34.xml", "factura", 34, "76123456-0", "512", "2024-11-12", 300000, R"({"exento": 300000})", 1},
      {"dte_39.xml", "boleta", 39, "77654321-7", "90211", "2024-11-09", 5980, "{}", 2},
      {"dte_41.xml", "boleta", 41, "77654321-7", "311", "2024-11-10", 1500, R"({"exento": 1500})", 1},
      {"dte_46.xml", "factura", 46, "76123456-0", "77", "2024-11-13", 100000, R"({"neto": 84034, "iva": 15966})", 1},
      {"dte_56.xml", "factura", 56, "76123456-0", "2201", "2024-11-20", 11900, R"({"neto": 10000, "iva": 1900})", 1},
      {"dte_61.xml", "factura", 61, "76123456-0", "4410", "2024-11-21", 23800, R"({"neto": 20000, "iva": 3800})", 1},
  };
  Mundo m;
  for (const auto& c : CASOS) {
    SCOPED_TRACE(c.archivo);
    std::string error;
    const auto lineas = capturar(m, dte(std::string("xml/") + c.archivo), &error);
    ASSERT_EQ(lineas.size(), 1u);
    const Json& r = lineas[0];
    EXPECT_EQ(error, "");
    EXPECT_EQ(r["tipo"], c.tipo);
    EXPECT_EQ(r["confianza"], 1.0);
    EXPECT_EQ(r["motor_ocr"], "xml");
    const Json& d = r["datos"];
    EXPECT_EQ(d["rut"], c.rut);
    EXPECT_EQ(d["folio"], c.folio);
    EXPECT_EQ(d["fecha"], c.fecha);
    EXPECT_EQ(d["total"], c.total);
    EXPECT_EQ(d["total_origen"], "xml");
    EXPECT_EQ(d["tipo_dte"], c.tipo_dte);
    Json montos = Json::object();
    for (const char* k : {"neto", "iva", "exento"})
      if (d.contains(k)) montos[k] = d[k];
    EXPECT_EQ(montos, util::leer_json(c.montos));
    EXPECT_EQ(d["items"].size(), c.items);
    EXPECT_EQ(d["timbre"]["verificado"], true);
    EXPECT_EQ(d["timbre"]["total"], c.total);
    EXPECT_FALSE(d.contains("discrepancias"));
  }
  EXPECT_EQ(m.capturas_guardadas(), std::size(CASOS));
}

// The invoice whole: the data in their order, the items with decimals as numbers, the text
// stored for search a readable rendering and not the XML.
TEST(DteXml, LaFacturaSeGuardaEnteraYSuTextoSeLee) {
  Mundo m;
  const auto lineas = capturar(m, dte("xml/dte_33.xml"));
  ASSERT_EQ(lineas.size(), 1u);
  Json datos = lineas[0]["datos"];
  const Json timbre = datos["timbre"];
  datos.erase("timbre");
  EXPECT_EQ(
      util::json_linea(datos),
      R"j({"rut": "76123456-0", "total": 1487500, "total_origen": "xml", "neto": 1250000, "iva": 237500, )j"
      R"j("folio": "18734", "fecha": "2024-11-08", "tipo_dte": 33, "proveedor": "COMERCIAL ÑANDÚ LIMITADA", )j"
      R"j("rut_receptor": "12345678-5", "receptor": "JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.", "items": [)j"
      R"j({"nombre": "Diseño de catálogo otoño & invierno", "cantidad": 1, "precio": 450000, "monto": 450000}, )j"
      R"j({"nombre": "Fotografía de productos, sesión de media jornada", "cantidad": 2, "precio": 120000, "monto": 240000}, )j"
      R"j({"nombre": "Impresión de catálogo a color, 24 páginas", "cantidad": 500, "precio": 700, "monto": 350000}, )j"
      R"j({"nombre": "Corrección de estilo y traducción al inglés", "cantidad": 1, "precio": 90000, "monto": 90000}, )j"
      R"j({"nombre": "Adaptación de piezas para redes sociales", "cantidad": 4, "precio": 25000, "monto": 100000}, )j"
      R"j({"nombre": "Despacho a regiones (Ñuble y Biobío)", "cantidad": 1, "precio": 20000, "monto": 20000}]})j");
  EXPECT_EQ(util::json_linea(timbre),
            R"({"rut_emisor": "76123456-0", "tipo_dte": 33, "folio": "18734", "fecha": "2024-11-08", )"
            R"("rut_receptor": "12345678-5", "receptor": "JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.", "total": 1487500, )"
            R"("primer_item": "Diseño de catálogo otoño & invierno", "verificado": true})");
  EXPECT_EQ(lineas[0]["resumen"], "Factura electrónica N° 18734");
  const auto filas = prueba::sql(m.datos / "memoria.db", "SELECT texto, ruta_imagen, app FROM captura");
  const std::string texto = *filas[0][0];
  EXPECT_EQ(texto.find('<'), std::string::npos) << texto;
  for (const char* parte :
       {"Emisor: COMERCIAL ÑANDÚ LIMITADA (RUT 76123456-0)",
        "Receptor: JOSÉ MUÑOZ PEÑAILILLO E.I.R.L. (RUT 12345678-5)",
        "500 × Impresión de catálogo a color, 24 páginas, a $700 c/u: $350.000", "IVA: $237.500", "Total: $1.487.500"})
    EXPECT_NE(texto.find(parte), std::string::npos) << parte << "\n" << texto;
  EXPECT_EQ(*filas[0][1], dte("xml/dte_33.xml"));
  EXPECT_EQ(*filas[0][2], "archivo:dte_33.xml");
  // Found by its words like any capture.
  const auto b = m.correr({"buscar", "catálogo", "--json"});
  EXPECT_NE(b.salida.find("Factura electrónica N° 18734"), std::string::npos) << b.salida;

  // A quantity with decimals stays a number, as written.
  const auto boleta = capturar(m, dte("xml/dte_39.xml"));
  EXPECT_EQ(util::json_linea(boleta[0]["datos"]["items"][0]),
            R"({"nombre": "Marraqueta", "cantidad": 1.5, "precio": 1990, "monto": 2985})");
}

// The same invoice written in UTF-8 (declared, or with a byte-order mark): the same data, and the
// stamp, signed in ISO-8859-1, still checks.
TEST(DteXml, EnUtf8SeLeeIgualYSuFirmaVale) {
  Mundo m;
  const std::string latin1 = prueba::leer(dte("xml/dte_33.xml"));
  std::string utf8;
  for (const char c : latin1) util::anexar_utf8(utf8, static_cast<unsigned char>(c));
  const std::string declarado = "encoding=\"ISO-8859-1\"";
  const std::string con_utf8 = std::string(utf8).replace(utf8.find(declarado), declarado.size(), "encoding=\"UTF-8\"");
  prueba::escribir(m.raiz.ruta / "utf8.xml", con_utf8);
  prueba::escribir(m.raiz.ruta / "bom.xml", "\xEF\xBB\xBF" + utf8.substr(utf8.find("?>") + 2));
  const auto original = capturar(m, dte("xml/dte_33.xml"));
  for (const char* f : {"utf8.xml", "bom.xml"}) {
    SCOPED_TRACE(f);
    const auto lineas = capturar(m, (m.raiz.ruta / f).string());
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0]["datos"], original[0]["datos"]);
  }
}

TEST(DteXml, UnEnvioDaUnaCapturaPorDocumento) {
  Mundo m;
  const auto lineas = capturar(m, dte("xml/envio_tres.xml"));
  ASSERT_EQ(lineas.size(), 3u);
  const char* folios[] = {"18734", "2201", "4410"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lineas[i]["datos"]["folio"], folios[i]);
    EXPECT_EQ(lineas[i]["datos"]["timbre"]["verificado"], true);
    EXPECT_EQ(lineas[i]["app"], "archivo:envio_tres.xml");
  }
  EXPECT_NE(lineas[0]["uuid"], lineas[1]["uuid"]);
  EXPECT_EQ(m.capturas_guardadas(), 3u);

  // In text mode one summary each.
  const auto r = m.correr({"capturar", "--imagen", dte("xml/envio_tres.xml"), "--sin-ia"});
  ASSERT_EQ(r.estado, 0) << r.error;
  std::size_t resumenes = 0;
  for (const auto& l : util::partir_lineas(r.salida)) resumenes += l.rfind("✓ factura  (100% de confianza", 0) == 0;
  EXPECT_EQ(resumenes, 3u) << r.salida;
  EXPECT_NE(r.salida.find("  Nota de crédito electrónica N° 4410\n"), std::string::npos) << r.salida;

  // The trial shows the three and stores nothing.
  const auto o = m.correr({"ocr", dte("xml/envio_tres.xml"), "--json"});
  ASSERT_EQ(o.estado, 0) << o.error;
  EXPECT_EQ(util::partir_lineas(util::recortar(o.salida)).size(), 3u);
  EXPECT_EQ(m.capturas_guardadas(), 6u);
}

struct Fraude {
  const char* archivo;
  bool verificado;
  const char* discrepancias;  // nothing: no key
  const char* aviso;          // what the one warning line says
  long long total;            // stored: the stamp's
};

// A total changed after signing fails the signature; a printed total changed over the old stamp
// is a discrepancy. Either way the capture is stored, with one warning.
TEST(DteXml, UnTotalAlteradoSeDetectaYLaCapturaSeGuarda) {
  const Fraude CASOS[] = {
      {"xml/mnt_alterado.xml", false, nullptr, "la firma del timbre del folio 18734 no corresponde a sus datos",
       1587500},
      {"xml/total_distinto.xml", true, R"(["total"])", "no coinciden en total (folio 18734)", 1487500},
      {"total_alterado.pdf", true, R"(["total"])", "no coinciden en total (folio 18734)", 1487500},
      {"factura_firmada.pdf", true, nullptr, nullptr, 1487500},
  };
  Mundo m;
  std::size_t n = 0;
  for (const auto& c : CASOS) {
    SCOPED_TRACE(c.archivo);
    std::string error;
    const auto lineas = capturar(m, dte(c.archivo), &error);
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(m.capturas_guardadas(), ++n);
    const Json& d = lineas[0]["datos"];
    EXPECT_EQ(d["timbre"]["verificado"], c.verificado);
    EXPECT_EQ(d["total"], c.total);
    if (c.discrepancias) {
      EXPECT_EQ(d["discrepancias"], util::leer_json(c.discrepancias));
      EXPECT_EQ(d["total_origen"], "timbre");
    } else {
      EXPECT_FALSE(d.contains("discrepancias"));
    }
    EXPECT_EQ(avisos(error), c.aviso ? 1u : 0u) << error;
    if (c.aviso) {
      EXPECT_NE(util::minusculas(error).find(c.aviso), std::string::npos) << error;
    }
  }
}

// The bundled samples are one genuine invoice: the PDF's printed stamp and the XML's verify, carry
// the same data, and the capture warns of nothing.
TEST(DteXml, LasMuestrasIncluidasSonLaMismaFacturaFirmada) {
  Mundo m;
  std::vector<Json> timbres;
  for (const char* f : {"muestras/factura-electronica.pdf", "muestras/factura-electronica.xml"}) {
    SCOPED_TRACE(f);
    std::string error;
    const auto lineas = capturar(m, prueba::fuente(f).string(), &error);
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0]["datos"]["timbre"]["verificado"], true);
    EXPECT_EQ(avisos(error), 0u) << error;
    timbres.push_back(lineas[0]["datos"]["timbre"]);
  }
  EXPECT_EQ(timbres[0], timbres[1]);
}

struct Hostil {
  const char* archivo;
  const char* mensaje;  // after "Error: " and the path's first mention
};

// Hostile or broken XML: a Spanish error, status 1, nothing stored, nothing of a local file shown.
TEST(DteXml, UnXmlHostilOMalFormadoSeRechazaSinGuardarNada) {
  const Hostil CASOS[] = {
      {"entidad_externa.xml", " declara un DTD (<!DOCTYPE>), que un DTE no lleva; no se lee."},
      {"mil_millones.xml", " declara un DTD (<!DOCTYPE>), que un DTE no lleva; no se lee."},
      {"truncado.xml", " está mal formado y no se puede leer ("},
      {"no_es_dte.xml", " no es un DTE ni un envío de DTE (su elemento principal es <factura>)."},
      {"utf7.xml", " está en la codificación 'UTF-7'; un DTE se escribe en ISO-8859-1 o UTF-8."},
      {"profundo.xml", " anida sus elementos a más de 64 niveles; un DTE no es así."},
      {"sin_total.xml", " no sirve: falta <MntTotal>."},
  };
  const std::string sistema = prueba::leer("/etc/passwd").substr(0, 10);
  Mundo m;
  // Nothing but tiny elements, well inside the size limit: refused before the parser builds them.
  std::string muchos = "<DTE>";
  for (int i = 0; i < 400'000; ++i) muchos += "<a/>";
  prueba::escribir(m.raiz.ruta / "muchos.xml", muchos + "</DTE>");
  const Hostil MUCHOS = {"muchos.xml", " tiene más de 400 000 elementos; un envío de DTE no tiene tantos."};
  std::vector<Hostil> todos(std::begin(CASOS), std::end(CASOS));
  todos.push_back(MUCHOS);
  for (const auto& c : todos) {
    for (const char* orden : {"capturar", "ocr"}) {
      SCOPED_TRACE(std::string(c.archivo) + " " + orden);
      const std::string ruta = c.archivo == MUCHOS.archivo ? (m.raiz.ruta / c.archivo).string()
                                                           : dte(std::string("xml/") + c.archivo);
      const auto r = std::string(orden) == "ocr" ? m.correr({"ocr", ruta, "--json"})
                                                 : m.correr({"capturar", "--imagen", ruta, "--sin-ia", "--json"});
      EXPECT_EQ(r.estado, 1);
      EXPECT_EQ(r.salida, "");
      EXPECT_EQ(r.error.rfind("Error: ", 0), 0u) << r.error;
      EXPECT_NE(r.error.find(ruta + c.mensaje), std::string::npos) << r.error;
      EXPECT_EQ(r.error.find(sistema), std::string::npos) << r.error;
    }
  }
  EXPECT_EQ(m.capturas_guardadas(), 0u);
}

// Without libcrypto the stamp is still read and the capture stored, unverified; `estado` says why.
// Without libxml2 an XML is refused naming the package.
TEST(DteXml, SinLosComponentesSeDiceQueFalta) {
  Mundo m;
  m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
  m.entorno["CAPTURA_PRUEBA_SIN"] = "libcrypto";
  std::string error;
  const auto lineas = capturar(m, dte("xml/dte_33.xml"), &error);
  ASSERT_EQ(lineas.size(), 1u);
  EXPECT_FALSE(lineas[0]["datos"]["timbre"].contains("verificado")) << lineas[0]["datos"]["timbre"];
  EXPECT_EQ(error, "");
  const auto e = m.correr({"estado"});
  EXPECT_NE(e.salida.find("  ✓ xml\n  · firma (Para comprobar la firma del timbre falta libcrypto de OpenSSL. "
                          "Instálalo con: sudo apt install libssl3"),
            std::string::npos)
      << e.salida;
  const Json j = util::leer_json(m.correr({"estado", "--json"}).salida);
  EXPECT_EQ(j["componentes"]["firma"]["disponible"], false);
  EXPECT_NE(j["componentes"]["firma"]["motivo"].get<std::string>().find("libcrypto"), std::string::npos);
  EXPECT_EQ(j["componentes"]["xml"], Json({{"disponible", true}}));

  m.entorno["CAPTURA_PRUEBA_SIN"] = "libxml2";
  const auto r = m.correr({"capturar", "--imagen", dte("xml/dte_33.xml"), "--sin-ia"});
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.error.rfind("Error: Para leer DTE en XML falta libxml2. Instálalo con: sudo apt install libxml2", 0), 0u)
      << r.error;
  EXPECT_EQ(m.capturas_guardadas(), 1u);
}

constexpr const char* CABECERA =
    "Tipo Doc;RUT Proveedor;Razon Social;Folio;Fecha Docto;Monto Exento;Monto Neto;Monto IVA Recuperable;Monto Total\n";

// The register: one line per document in date order, the XML and its PDF once, the range kept.
TEST(Rcv, ElRegistroDeComprasTieneUnaLineaPorDocumento) {
  Mundo m;
  for (const char* f : {"xml/dte_61.xml", "factura_firmada.pdf", "xml/envio_tres.xml", "xml/dte_39.xml",
                        "xml/dte_34.xml", "xml/dte_41.xml"})
    capturar(m, dte(f));
  const auto r = m.correr({"exportar", "rcv", "--desde", "2024-11-08", "--hasta", "2024-11-20"});
  ASSERT_EQ(r.estado, 0) << r.error;
  EXPECT_EQ(r.salida, std::string(CABECERA) +
                          "33;76123456-0;COMERCIAL ÑANDÚ LIMITADA;18734;08/11/2024;0;1250000;237500;1487500\n"
                          "39;77654321-7;PANADERÍA LA ESPIGA SpA;90211;09/11/2024;0;0;0;5980\n"
                          "41;77654321-7;PANADERÍA LA ESPIGA SpA;311;10/11/2024;1500;0;0;1500\n"
                          "34;76123456-0;COMERCIAL ÑANDÚ LIMITADA;512;12/11/2024;300000;0;0;300000\n"
                          "56;76123456-0;COMERCIAL ÑANDÚ LIMITADA;2201;20/11/2024;0;10000;1900;11900\n");
  // Without bounds every document; the credit note captured twice is one line.
  const auto todo = m.correr({"exportar", "rcv"});
  EXPECT_EQ(util::partir_lineas(util::recortar(todo.salida)).size(), 7u) << todo.salida;
  EXPECT_NE(todo.salida.find("61;76123456-0;COMERCIAL ÑANDÚ LIMITADA;4410;21/11/2024;0;20000;3800;23800\n"),
            std::string::npos);

  const auto j = m.correr({"exportar", "rcv", "--desde", "2024-11-21", "--json"});
  ASSERT_EQ(j.estado, 0) << j.error;
  EXPECT_EQ(j.salida, R"([{"tipo_doc": 61, "rut_proveedor": "76123456-0", "razon_social": "COMERCIAL ÑANDÚ LIMITADA", )"
                      R"("folio": "4410", "fecha_docto": "2024-11-21", "monto_exento": 0, "monto_neto": 20000, )"
                      R"("monto_iva_recuperable": 3800, "monto_total": 23800}])"
                      "\n");
  const auto vacio = m.correr({"exportar", "rcv", "--desde", "2025-01-01"});
  EXPECT_EQ(vacio.salida, CABECERA);
}

TEST(Rcv, UnaFechaOUnFormatoQueNoSirvenSeDicen) {
  Mundo m;
  const std::pair<std::vector<std::string>, const char*> CASOS[] = {
      {{"exportar", "rcv", "--desde", "2024-02-30"}, "Error: --desde debe ser una fecha AAAA-MM-DD: '2024-02-30'\n"},
      {{"exportar", "rcv", "--hasta", "30/11/2024"}, "Error: --hasta debe ser una fecha AAAA-MM-DD: '30/11/2024'\n"},
      {{"exportar", "csv"}, "Error: No sé exportar en el formato 'csv'; el que hay es rcv.\n"},
  };
  for (const auto& [orden, error] : CASOS) {
    const auto r = m.correr(orden);
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.error, error);
    EXPECT_EQ(r.salida, "");
  }
  EXPECT_EQ(m.correr({"exportar"}).estado, 2);
}

}  // namespace
}  // namespace captura
