// The electronic stamp's payload: its fields read exactly from ISO-8859-1 bytes, each
// consistency check rejecting the whole stamp, the merge into `datos`, and which texts pay for
// a search.
#include "captura/timbre.h"
#include "captura/config.h"
#include "captura/timbre/interno.h"
#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace captura {
namespace {

using util::Json;

// Latin-1 bytes from UTF-8 source text, as the barcode carries them.
std::string latin1(const std::string& utf8) {
  std::string s;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else {
      s += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return s;
}

struct Campos {
  std::string re = "76123456-0", td = "33", f = "18734", fe = "2024-11-08", rr = "12345678-5";
  std::string mnt = "1487500", caf_re = "76123456-0", caf_td = "33", d = "18001", h = "19000";
  std::string frmt = "<FRMT algoritmo=\"SHA1withRSA\">bGEgZmlybWE=</FRMT>";
};

std::string carga(const Campos& c) {
  return latin1("<TED version=\"1.0\"><DD><RE>" + c.re + "</RE><TD>" + c.td + "</TD><F>" + c.f + "</F><FE>" + c.fe +
                "</FE><RR>" + c.rr + "</RR><RSR>JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.</RSR><MNT>" + c.mnt +
                "</MNT><IT1>Diseño &amp; impresión &#209;</IT1><CAF version=\"1.0\"><DA><RE>" + c.caf_re +
                "</RE><RS>COMERCIAL ÑANDÚ</RS><TD>" + c.caf_td + "</TD><RNG><D>" + c.d + "</D><H>" + c.h +
                "</H></RNG><FA>2024-10-01</FA><IDK>100</IDK></DA><FRMA algoritmo=\"SHA1withRSA\">eA==</FRMA></CAF>"
                "<TSTED>2024-11-08T10:15:32</TSTED></DD>" +
                c.frmt + "</TED>");
}

TEST(Timbre, UnaCargaCoherenteDaSusCamposExactos) {
  const auto t = timbre::leer_carga(carga({}));
  ASSERT_TRUE(t);
  EXPECT_EQ(util::json_linea(timbre::como_json(*t)),
            R"({"rut_emisor": "76123456-0", "tipo_dte": 33, "folio": "18734", "fecha": "2024-11-08", )"
            R"("rut_receptor": "12345678-5", "receptor": "JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.", "total": 1487500, )"
            R"("primer_item": "Diseño & impresión Ñ", "verificado": false})");
}

TEST(Timbre, ElDigitoKSeEscribeEnMinuscula) {
  Campos c;
  c.rr = "11111112-K";
  const auto t = timbre::leer_carga(carga(c));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rut_receptor, "11111112-k");
}

struct Falla {
  const char* nombre;
  void (*romper)(Campos&);
};

// Each case breaks one thing of an otherwise consistent payload; the stamp is then never used.
const Falla FALLAS[] = {
    {"RutEmisorConDigitoMalo", [](Campos& c) { c.re = c.caf_re = "76123456-1"; }},
    {"RutReceptorConDigitoMalo", [](Campos& c) { c.rr = "12345678-9"; }},
    {"RutSinGuion", [](Campos& c) { c.rr = "123456785"; }},
    {"TipoDesconocido", [](Campos& c) { c.td = c.caf_td = "99"; }},
    {"FechaInexistente", [](Campos& c) { c.fe = "2023-02-29"; }},
    {"FechaEnOtraForma", [](Campos& c) { c.fe = "08-11-2024"; }},
    {"EmisorDistintoDelDeLaAutorizacion", [](Campos& c) { c.caf_re = "12345678-5"; }},
    {"TipoDistintoDelDeLaAutorizacion", [](Campos& c) { c.caf_td = "34"; }},
    {"FolioBajoElRango", [](Campos& c) { c.f = "18000"; }},
    {"FolioSobreElRango", [](Campos& c) { c.f = "19001"; }},
    {"FolioConLetras", [](Campos& c) { c.f = "18A34"; }},
    {"MontoConPuntos", [](Campos& c) { c.mnt = "1.487.500"; }},
    {"SinFirma", [](Campos& c) { c.frmt = ""; }},
};

class TimbreIncoherente : public ::testing::TestWithParam<Falla> {};

TEST_P(TimbreIncoherente, SeIgnoraEntero) {
  Campos c;
  GetParam().romper(c);
  EXPECT_FALSE(timbre::leer_carga(carga(c)));
}

INSTANTIATE_TEST_SUITE_P(Casos, TimbreIncoherente, ::testing::ValuesIn(FALLAS),
                         [](const auto& i) { return std::string(i.param.nombre); });

TEST(Timbre, LoQueNoEsUnTimbreNoSeLee) {
  for (const char* s : {"", "hola", "<TED><DD></DD></TED>", "<TED><DD><RE>76123456-0</RE>", "\xff\xfe<TED"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(timbre::leer_carga(s));
  }
  // The last day of a leap February is a real date.
  Campos c;
  c.fe = "2024-02-29";
  EXPECT_TRUE(timbre::leer_carga(carga(c)));
}

struct Mezcla {
  int tipo_dte;
  const char* tipo;  // the kind after the merge, from rules that said "otro"
};

TEST(Timbre, ElTipoDeDocumentoDecideLaClase) {
  const Mezcla CASOS[] = {{33, "factura"}, {34, "factura"}, {46, "factura"}, {56, "factura"},
                          {61, "factura"}, {39, "boleta"},  {41, "boleta"},  {52, "otro"}};
  for (const auto& caso : CASOS) {
    SCOPED_TRACE(caso.tipo_dte);
    timbre::Timbre t{"76123456-0", caso.tipo_dte, "7", "2024-11-08", "12345678-5", "Ñ", 100, "x"};
    std::string tipo = "otro";
    double confianza = 0.25;
    Json datos = Json::object();
    timbre::aplicar(t, tipo, confianza, datos, true);
    EXPECT_EQ(tipo, caso.tipo);
    EXPECT_EQ(confianza, 1.0);
  }
}

TEST(Timbre, LaMezclaConservaLasClavesDeLasReglasEnSuLugar) {
  Json datos =
      util::leer_json(R"({"ruts": ["12345678-5", "76123456-0"], "rut": "12345678-5", "montos": [9, 5], "total": 9,)"
                      R"( "total_origen": "total", "neto": 5, "correos": ["a@b.cl"]})");
  std::string tipo = "boleta";
  double confianza = 0.5;
  // Read from a scan: its text is not compared with the stamp.
  timbre::aplicar({"76123456-0", 33, "18734", "2024-11-08", "12345678-5", "R", 1487500, "I"}, tipo, confianza, datos,
                  false);
  EXPECT_EQ(util::json_linea(datos),
            R"({"ruts": ["12345678-5", "76123456-0"], "rut": "76123456-0", "montos": [9, 5], "total": 1487500, )"
            R"("total_origen": "timbre", "neto": 5, "correos": ["a@b.cl"], "folio": "18734", "fecha": "2024-11-08", )"
            R"("timbre": {"rut_emisor": "76123456-0", "tipo_dte": 33, "folio": "18734", "fecha": "2024-11-08", )"
            R"("rut_receptor": "12345678-5", "receptor": "R", "total": 1487500, "primer_item": "I"}})");
  EXPECT_EQ(tipo, "factura");
}

struct Comparacion {
  const char* datos;  // what the exact text stated
  std::vector<std::string> discrepancias;
};

// The stamp says 1487500, folio 18734, issuer 76123456-0, 2024-11-08.
TEST(Timbre, LoQueElTextoDiceDistintoDelTimbreSeNombraYGanaElTimbre) {
  const Comparacion CASOS[] = {
      {R"({"ruts": ["76123456-0"], "total": 1487500, "total_origen": "total", "folio": "018734", "fecha": "2024-11-08"})",
       {}},
      {R"({"total": 1587500, "total_origen": "total a pagar"})", {"total"}},
      // A total the rules only guessed (the largest amount) is no statement of the text.
      {R"j({"total": 1587500, "total_origen": "monto mayor (sin etiqueta)"})j", {}},
      {R"({"folio": "18735"})", {"folio"}},
      {R"({"ruts": ["12345678-5"], "rut": "12345678-5"})", {"rut"}},
      {R"({"rut": "11111111-1", "fecha": "2024-11-09"})", {"rut", "fecha"}},
      {R"({"ruts": ["12345678-5", "76123456-0"], "total": 1, "total_origen": "total", "folio": "1", "fecha": "2025-01-01"})",
       {"total", "folio", "fecha"}},
      {"{}", {}},
  };
  for (const auto& caso : CASOS) {
    SCOPED_TRACE(caso.datos);
    Json datos = util::leer_json(caso.datos);
    std::string tipo = "otro";
    double confianza = 0.0;
    timbre::Timbre t{"76123456-0", 33, "18734", "2024-11-08", "12345678-5", "R", 1487500, "I"};
    t.verificado = true;
    const auto avisos = timbre::aplicar(t, tipo, confianza, datos, true);
    EXPECT_EQ(datos["total"], 1487500);
    EXPECT_EQ(datos["folio"], "18734");
    if (caso.discrepancias.empty()) {
      EXPECT_FALSE(datos.contains("discrepancias"));
      EXPECT_TRUE(avisos.empty());
    } else {
      EXPECT_EQ(datos["discrepancias"], Json(caso.discrepancias));
      ASSERT_EQ(avisos.size(), 1u);
      EXPECT_NE(avisos[0].find(caso.discrepancias[0]), std::string::npos) << avisos[0];
    }
  }
}

// The fixture's stamp, signed with our own authorisation key; each change to the signed bytes or
// to the signature fails the check, and the stamp is still read.
TEST(Timbre, LaFirmaDelTimbreSeCompruebaContraSuAutorizacion) {
  const std::string firmado = prueba::leer(prueba::fuente("tests/dte/ted_firmado.bin"));
  const auto cambiar = [&firmado](const std::string& de, const std::string& a) {
    std::string s = firmado;
    const auto i = s.find(de);
    EXPECT_NE(i, std::string::npos) << de;
    return s.replace(i, de.size(), a);
  };
  const auto frmt = firmado.find("<FRMT");
  const std::string otra_firma = firmado.substr(0, firmado.find('>', frmt) + 1) + "AAAA" +
                                 firmado.substr(firmado.find('>', frmt) + 5);
  const std::pair<std::string, bool> CASOS[] = {
      {firmado, true},
      {cambiar("<MNT>1487500</MNT>", "<MNT>1487501</MNT>"), false},
      {cambiar("<RSR>JOS", "<RSR>JOZ"), false},
      {otra_firma, false},
      {cambiar("<E>AQAB</E>", "<E>Aw==</E>"), false},
      {cambiar("<E>AQAB</E>", "<E>no es base64!</E>"), false},
      {cambiar("<DD><RE>", "<DD> <RE>"), false},
  };
  for (std::size_t i = 0; i < std::size(CASOS); ++i) {
    SCOPED_TRACE(i);
    const auto t = timbre::leer_carga(CASOS[i].first);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->verificado, CASOS[i].second);
  }
}

// The parser itself, below the check that refuses every DTD before it: an entity naming a local
// file and a billion laughs still read nothing and expand nothing.
TEST(Timbre, ElLectorDeXmlNoExpandeNiLeeEntidades) {
  const std::string sistema = prueba::leer("/etc/passwd").substr(0, 10);
  for (const char* hostil : {"tests/dte/xml/entidad_externa.xml", "tests/dte/xml/mil_millones.xml"}) {
    SCOPED_TRACE(hostil);
    const std::string bytes = prueba::leer(prueba::fuente(hostil));
    try {
      const timbre::detalle::Nodo n = timbre::detalle::_arbol_xml(bytes, "UTF-8", hostil);
      ADD_FAILURE() << "leído: " << n.nombre;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).find(sistema), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("El XML ", 0), 0u) << e.what();
    }
  }
}

TEST(Timbre, SoloElTextoDeUnDocumentoTributarioPagaLaBusqueda) {
  const std::pair<const char*, bool> CASOS[] = {
      {"Timbre Electrónico SII", true},
      {"Res. 80 de 2014 - Verifique documento: www.sii.cl", true},
      {"R.U.T.: 76.123.456-0\nS.I.I. - SANTIAGO", true},
      {"NOTA DE CRÉDITO ELECTRÓNICA N° 55", true},
      {"BOLETA ELECTRÓNICA", true},
      {"Reunión del lunes: revisar la factura del proveedor", false},
      {"Transferencia realizada con éxito", false},
      {"", false},
  };
  for (const auto& [texto, si] : CASOS) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(timbre::sugiere_dte(texto), si);
  }
}

// The search of a PDF is bounded in time as a whole: a reader that takes long on every page stops
// being asked once the time is up, instead of trying every candidate page at both resolutions.
TEST(Timbre, LaBusquedaEnUnPdfTerminaAlAcabarSuPlazo) {
  prueba::CarpetaTemporal t;
  const auto raiz = config::RAIZ;
  const auto plazo = timbre::detalle::plazo_de_busqueda;
  config::RAIZ = t.ruta;
  timbre::detalle::plazo_de_busqueda = std::chrono::milliseconds(1000);
  const std::filesystem::path registro = t.ruta / "lecturas";
  prueba::escribir(t.ruta / "captura-lector-timbre", "#!/bin/sh\necho x >> '" + registro.string() + "'\nsleep 0.7\n");
  std::filesystem::permissions(t.ruta / "captura-lector-timbre", std::filesystem::perms::owner_all);
  const ocr::Lectura lectura = ocr::leer_archivo(prueba::fuente("tests/dte/factura.pdf").string());
  const timbre::Busqueda b = timbre::buscar(lectura, "factura.pdf");
  config::RAIZ = raiz;
  timbre::detalle::plazo_de_busqueda = plazo;
  EXPECT_FALSE(b.timbre);
  ASSERT_TRUE(b.aviso);
  EXPECT_EQ(b.aviso->rfind("Timbre no leído: ", 0), 0u) << *b.aviso;
  // Two pages at two resolutions would be four runs without the bound.
  EXPECT_LE(prueba::leer(registro).size(), 4u) << prueba::leer(registro);
}

}  // namespace
}  // namespace captura
