// Tax documents end to end: a PDF's text layer read exactly, the electronic stamp's fields merged,
// a scanned PDF through real OCR, broken files refused with nothing stored, and the roads without
// poppler-utils or without the stamp reader.
#include "captura/util/json.h"
#include "captura/util/proceso.h"
#include "captura/util/texto.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <iostream>
#include <vector>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using util::Json;

std::string dte(const std::string& nombre) { return prueba::fuente("tests/dte/" + nombre).string(); }

// The stamp of the test invoice, as `datos` must carry it.
const char* const TIMBRE =
    R"({"rut_emisor": "76123456-0", "tipo_dte": 33, "folio": "18734", "fecha": "2024-11-08", )"
    R"("rut_receptor": "12345678-5", "receptor": "JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.", "total": 1487500, )"
    R"("primer_item": "Diseño de catálogo otoño & invierno", "verificado": false})";

// 1 minus the edit distance over code points divided by the known text's length.
double exactitud(const std::string& leido, const std::string& sabido) {
  const std::u32string a = util::a_puntos(leido), b = util::a_puntos(sabido);
  std::vector<std::size_t> fila(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) fila[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = fila[0];
    fila[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t arriba = fila[j];
      fila[j] = std::min({fila[j] + 1, fila[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = arriba;
    }
  }
  return 1.0 - static_cast<double>(fila[b.size()]) / static_cast<double>(b.size());
}

std::string texto_sabido() { return util::recortar(prueba::leer(dte("factura.txt"))); }

// `capturar --imagen FILE --sin-ia --json`, which must succeed, as its result line.
Json capturar(const Mundo& m, const std::string& archivo) {
  const auto r = m.correr({"capturar", "--imagen", archivo, "--sin-ia", "--json"});
  EXPECT_EQ(r.estado, 0) << r.error;
  return r.estado == 0 ? util::leer_json(r.salida) : Json::object();
}

void comprobar_timbre(const Json& datos) {
  ASSERT_TRUE(datos.contains("timbre")) << datos;
  EXPECT_EQ(util::json_linea(datos["timbre"]), TIMBRE);
  EXPECT_EQ(datos["rut"], "76123456-0");
  EXPECT_EQ(datos["folio"], "18734");
  EXPECT_EQ(datos["fecha"], "2024-11-08");
  EXPECT_EQ(datos["total"], 1487500);
  EXPECT_EQ(datos["total_origen"], "timbre");
  // `timbre` is the last key the capture adds before the comment.
  std::string ultima;
  for (const auto& [k, v] : datos.items())
    if (k != "comentario") ultima = k;
  EXPECT_EQ(ultima, "timbre");
}

// A capture result that the stamp decided, read by this engine.
void comprobar_factura(const Json& r, const char* motor) {
  EXPECT_EQ(r["tipo"], "factura");
  EXPECT_EQ(r["confianza"], 1.0);
  EXPECT_EQ(r["motor_ocr"], motor);
  comprobar_timbre(r["datos"]);
}

TEST(Pdf, LaCapaDeTextoSeLeeExactaPaginaPorPagina) {
  Mundo m;
  const auto r = m.correr({"ocr", dte("factura.pdf")});
  ASSERT_EQ(r.estado, 0) << r.error;
  const std::string sabido = texto_sabido();
  const std::string cabeza = "--- texto (" + std::to_string(util::contar_caracteres(sabido)) +
                             " caracteres, motor pdf) ---\n";
  ASSERT_EQ(r.salida.rfind(cabeza, 0), 0u) << r.salida.substr(0, 80);
  const std::string leido = r.salida.substr(cabeza.size(), r.salida.find("\n--- clasificación ---") - cabeza.size());
  std::cout << "exactitud de la capa de texto: " << exactitud(leido, sabido) * 100 << " %\n";
  EXPECT_EQ(leido, sabido);
  EXPECT_NE(r.salida.find("\"necesita_ia\": false"), std::string::npos);

  const auto j = m.correr({"ocr", dte("factura.pdf"), "--json"});
  ASSERT_EQ(j.estado, 0) << j.error;
  const Json linea = util::leer_json(j.salida);
  EXPECT_EQ(linea["motor"], "pdf");
  EXPECT_EQ(linea["tipo"], "factura");
  EXPECT_EQ(linea["confianza"], 1.0);
  comprobar_timbre(linea["datos"]);
  EXPECT_EQ(m.capturas_guardadas(), 0u);
}

TEST(Pdf, LaCapturaGuardaElTimbreYLoMuestra) {
  Mundo m;
  const Json j = capturar(m, dte("factura.pdf"));
  comprobar_factura(j, "pdf");
  EXPECT_EQ(j["origen"], "reglas");
  EXPECT_EQ(j["app"], "archivo:factura.pdf");
  // The rules' own keys stay as they found them.
  EXPECT_EQ(j["datos"]["ruts"], Json::array({"76123456-0", "12345678-5"}));
  EXPECT_EQ(j["datos"]["neto"], 1250000);

  const auto filas = prueba::sql(m.datos / "memoria.db", "SELECT datos, ruta_imagen, texto, tipo FROM captura");
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(*filas[0][0], util::json_linea(j["datos"]));
  EXPECT_EQ(*filas[0][1], dte("factura.pdf"));
  EXPECT_EQ(*filas[0][2], texto_sabido());
  EXPECT_EQ(*filas[0][3], "factura");

  // The summary's third line shows the stamp's fields in their order.
  const auto s = m.correr({"capturar", "--imagen", dte("factura.pdf"), "--sin-ia"}, "");
  ASSERT_EQ(s.estado, 0) << s.error;
  EXPECT_NE(s.salida.find("  rut=76123456-0  total=1487500  total_origen=timbre  neto=1250000  folio=18734  "
                          "fecha=2024-11-08  proveedor=COMERCIAL ÑANDÚ LIMITADA  timbre=(rut_emisor=76123456-0, "
                          "tipo_dte=33, folio=18734, fecha=2024-11-08, rut_receptor=12345678-5, receptor=JOSÉ MUÑOZ "
                          "PEÑAILILLO E.I.R.L., total=1487500, primer_item=Diseño de catálogo otoño & invierno, "
                          "verificado=false)\n"),
            std::string::npos)
      << s.salida;
  EXPECT_EQ(s.salida.rfind("✓ factura  (100% de confianza, por reglas)\n", 0), 0u) << s.salida;
}

TEST(Pdf, UnPdfEscaneadoPasaPorElOcrYDaElTimbre) {
  Mundo m;
  comprobar_factura(capturar(m, dte("factura_escaneada.pdf")), "universal");
  const auto texto = prueba::sql(m.datos / "memoria.db", "SELECT texto FROM captura");
  const double e = exactitud(*texto[0][0], texto_sabido());
  std::cout << "exactitud del OCR sobre el PDF escaneado: " << e * 100 << " %\n";
  // A floor that only a broken road misses: the stamp, not the OCR, is what makes it exact.
  EXPECT_GT(e, 0.5);
}

// Page 2's text operators are garbled: poppler reports errors on it alone, so that page is read
// from its render while page 1 keeps its exact text layer, and the stamp is still drawn.
TEST(Pdf, UnaPaginaConErroresSeLeeDeSuImagen) {
  Mundo m;
  const Json j = capturar(m, dte("pagina_danada.pdf"));
  comprobar_factura(j, "universal");
  const std::string sabido = texto_sabido();
  const std::string primera = sabido.substr(0, sabido.find("\n\n"));
  const auto texto = prueba::sql(m.datos / "memoria.db", "SELECT texto FROM captura");
  // Page 2 holds only the stamp's symbol, in which the engine may find nothing to read.
  EXPECT_EQ(texto[0][0]->substr(0, primera.size()), primera);
}

// A PDF written here, each page of this size in points with this text (none: a page without a
// text layer, which goes to the OCR), with an exact cross-reference table.
struct PaginaPdf {
  double ancho = 612, alto = 792;
  std::string texto;
};

void escribir_pdf(const fs::path& ruta, const std::vector<PaginaPdf>& paginas) {
  std::vector<std::string> objetos = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string hijos;
  for (const PaginaPdf& p : paginas) {
    const std::string contenido = p.texto.empty() ? "" : "BT /F1 12 Tf 36 36 Td (" + p.texto + ") Tj ET";
    objetos.push_back("<< /Length " + std::to_string(contenido.size()) + " >>\nstream\n" + contenido + "\nendstream");
    const std::size_t flujo = objetos.size();
    objetos.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.ancho) + " " +
                      std::to_string(p.alto) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(flujo) + " 0 R >>");
    hijos += std::to_string(objetos.size()) + " 0 R ";
  }
  objetos[1] = "<< /Type /Pages /Kids [" + hijos + "] /Count " + std::to_string(paginas.size()) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> posiciones;
  for (std::size_t i = 0; i < objetos.size(); ++i) {
    posiciones.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t p : posiciones) {
    char linea[24];
    std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", p);
    pdf += linea;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  prueba::escribir(ruta, pdf);
}

// A world whose OCR engine is a fake tesseract, and whose pdftoppm notes its arguments and the page
// images already in its folder before it runs the real one (or fails for the pages it is told).
struct PdfVigilado {
  Mundo m;
  fs::path registro = m.raiz.ruta / "pdftoppm.log";
  explicit PdfVigilado(const std::string& paginas_que_fallan = "") {
    m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
    m.programa("tesseract", "echo 'Texto leído por el motor en esta página'");
    const auto real = util::buscar_programa("pdftoppm");
    m.programa("pdftoppm",
               "for a; do ultimo=\"$a\"; done\n"
               "echo \"$* | $(ls \"$(dirname \"$ultimo\")\" | grep -c pgm)\" >> '" +
                   registro.string() +
                   "'\n"
                   "case \" " +
                   paginas_que_fallan +
                   " \" in *\" $6 \"*) exit 1;; esac\n"
                   "exec '" +
                   (real ? real->string() : "pdftoppm") + "' \"$@\"");
  }
  std::vector<std::string> llamadas() const { return util::partir_lineas(prueba::leer(registro)); }
};

// Past the page cap the rest is left out, said in one warning and at the end of the stored text.
TEST(Pdf, UnPdfLarguisimoSeLeeHastaElTopeYLoDice) {
  Mundo m;
  std::vector<PaginaPdf> paginas;
  for (int i = 1; i <= 130; ++i) paginas.push_back({612, 792, "Pagina numero " + std::to_string(i) + " con su texto"});
  const fs::path pdf = m.raiz.ruta / "largo.pdf";
  escribir_pdf(pdf, paginas);
  const auto r = m.correr({"capturar", "--imagen", pdf.string(), "--sin-ia", "--json"});
  ASSERT_EQ(r.estado, 0) << r.error;
  EXPECT_EQ(r.error, "Aviso: el PDF " + pdf.string() +
                         " tiene 130 páginas; se leyeron las primeras 100 y el resto quedó fuera.\n");
  const std::string texto = *prueba::sql(m.datos / "memoria.db", "SELECT texto FROM captura")[0][0];
  EXPECT_NE(texto.find("Pagina numero 100 con su texto"), std::string::npos);
  EXPECT_EQ(texto.find("Pagina numero 101 "), std::string::npos);
  EXPECT_TRUE(texto.ends_with("\n\n[El PDF tiene 130 páginas; se leyeron las primeras 100.]"))
      << texto.substr(texto.size() - 80);
}

// A page that cannot be drawn (or not in time) costs only itself: the others are stored and the
// warning names it. Only one page image is on disk at a time, and a huge page is drawn smaller.
TEST(Pdf, UnaPaginaQueNoSeDibujaSeSaltaYLasImagenesNoSeJuntan) {
  PdfVigilado v("2");
  const fs::path pdf = v.m.raiz.ruta / "tres.pdf";
  escribir_pdf(pdf, {{612, 792, ""}, {612, 792, ""}, {7488, 7488, ""}});  // the last one 104 inches a side
  const auto r = v.m.correr({"capturar", "--imagen", pdf.string(), "--sin-ia", "--json"});
  ASSERT_EQ(r.estado, 0) << r.error;
  EXPECT_EQ(r.error.rfind("Aviso: del PDF " + pdf.string() + " no se pudo leer la página 2 (", 0), 0u) << r.error;
  EXPECT_TRUE(r.error.ends_with("); se guarda lo demás.\n")) << r.error;
  const std::string texto = *prueba::sql(v.m.datos / "memoria.db", "SELECT texto FROM captura")[0][0];
  EXPECT_EQ(texto, "Texto leído por el motor en esta página\n\nTexto leído por el motor en esta página");
  const auto llamadas = v.llamadas();
  ASSERT_EQ(llamadas.size(), 3u);
  for (const auto& l : llamadas) EXPECT_TRUE(l.ends_with("| 0")) << l;  // no earlier image left
  EXPECT_EQ(llamadas[0].rfind("-r 300 ", 0), 0u) << llamadas[0];
  // 40 million pixels at most: 60 DPI for 104 inches a side.
  EXPECT_EQ(llamadas[2].rfind("-r 60 ", 0), 0u) << llamadas[2];
}

// Every page failing leaves nothing to store: the error, as before.
TEST(Pdf, SiNingunaPaginaSeLeeNoSeGuardaNada) {
  PdfVigilado v("1 2");
  const fs::path pdf = v.m.raiz.ruta / "dos.pdf";
  escribir_pdf(pdf, {{612, 792, ""}, {612, 792, ""}});
  const auto r = v.m.correr({"capturar", "--imagen", pdf.string(), "--sin-ia"});
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.error, "Error: El PDF " + pdf.string() + " está dañado: no se pudo leer su página 1.\n");
  EXPECT_EQ(v.m.capturas_guardadas(), 0u);
}

// The folders that readings killed outright left in the temporary folder go with the next reading:
// only our own names, our own old folders.
TEST(Pdf, LasCarpetasAbandonadasSeBarren) {
  Mundo m;
  const fs::path tmp = m.raiz.ruta / "tmp";
  fs::create_directories(tmp);
  m.entorno["TMPDIR"] = tmp.string();
  const struct {
    const char* nombre;
    bool vieja;
    bool queda;
  } casos[] = {{"qv-captura-a1B2c3", true, false},
               {"qv-captura-Zz9yX8", false, true},
               {"qv-captura-a.b", true, true},
               {"otra-cosa-a1B2c3", true, true}};
  for (const auto& c : casos) {
    fs::create_directories(tmp / c.nombre / "sub");
    prueba::escribir(tmp / c.nombre / "sub" / "pagina-1-300.pgm", "P5");
    if (c.vieja) {
      const auto hace = fs::file_time_type::clock::now() - std::chrono::hours(2);
      fs::last_write_time(tmp / c.nombre, hace);
    }
  }
  const fs::path pdf = m.raiz.ruta / "uno.pdf";
  escribir_pdf(pdf, {{612, 792, "Una pagina con su propio texto suficiente"}});
  ASSERT_EQ(m.correr({"capturar", "--imagen", pdf.string(), "--sin-ia"}).estado, 0);
  for (const auto& c : casos) EXPECT_EQ(fs::exists(tmp / c.nombre), c.queda) << c.nombre;
}

// A full temporary folder is named as such, not as a damaged file.
TEST(Pdf, UnaCarpetaTemporalLlenaSeNombra) {
  Mundo m;
  const fs::path tmp = m.raiz.ruta / "tmp";
  fs::create_directories(tmp);
  const fs::path pdf = m.raiz.ruta / "escaneado.pdf";
  escribir_pdf(pdf, {{612, 792, ""}});
  m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  m.programa("tesseract", "echo texto");
  m.binario = "/usr/bin/unshare";  // a small file system of its own for the temporary folder
  const std::string t = tmp.string();
  const auto r = m.correr({"-rm", "sh", "-c",
                           "mount -t tmpfs -o size=256k tmpfs '" + t +
                               "' || exit 99; "
                               "dd if=/dev/zero of='" +
                               t +
                               "/relleno' bs=4k 2>/dev/null; "
                               "TMPDIR='" +
                               t + "' exec " + CAPTURA_BINARIO + " capturar --sin-ia --imagen '" + pdf.string() + "'"});
  if (r.estado == 99) GTEST_SKIP() << "este sistema no deja montar sin privilegios";
  EXPECT_EQ(r.estado, 1);
  EXPECT_NE(r.error.find("La carpeta temporal " + t + " está llena"), std::string::npos) << r.error << r.salida;
  EXPECT_EQ(m.capturas_guardadas(), 0u);
}

struct Roto {
  const char* archivo;
  const char* mensaje;  // after "Error: El PDF " or "Error: El archivo " and the path
};

TEST(Pdf, UnArchivoRotoDaSuErrorYNoGuardaNada) {
  const Roto ROTOS[] = {
      {"truncado.pdf", " está dañado y no se puede leer."},
      {"con_clave.pdf", " está protegido con contraseña. Ábrelo, guárdalo sin contraseña y captúralo de nuevo."},
      {"vacio.pdf", " está vacío."},
      {"no_es_pdf.pdf", " no es un PDF: no empieza como uno."},
  };
  Mundo m;
  for (const auto& roto : ROTOS) {
    for (const std::vector<std::string>& orden :
         {std::vector<std::string>{"capturar", "--imagen", dte(roto.archivo), "--sin-ia"},
          std::vector<std::string>{"capturar", "--imagen", dte(roto.archivo), "--json"},
          std::vector<std::string>{"ocr", dte(roto.archivo), "--json"}}) {
      SCOPED_TRACE(roto.archivo + (" " + orden[0]));
      const auto r = m.correr(orden);
      EXPECT_EQ(r.estado, 1);
      const std::string sujeto = std::string(roto.archivo).find("pdf.pdf") != std::string::npos ||
                                         std::string(roto.archivo) == "vacio.pdf"
                                     ? "El archivo "
                                     : "El PDF ";
      EXPECT_EQ(r.error, "Error: " + sujeto + dte(roto.archivo) + roto.mensaje + "\n");
      EXPECT_EQ(r.salida, "");
    }
  }
  EXPECT_EQ(m.capturas_guardadas(), 0u);
}

TEST(Timbre, EnUnaImagenSeLeeYUnoIncoherenteSeIgnora) {
  Mundo m;
  comprobar_factura(capturar(m, dte("timbre.png")), "universal");

  // The same foot of the page, but the stamp's folio lies outside its authorised range.
  const Json k = capturar(m, dte("timbre_folio_fuera.png"));
  EXPECT_FALSE(k["datos"].contains("timbre")) << k["datos"];
  EXPECT_NE(k["datos"].value("total_origen", ""), "timbre");
  EXPECT_LT(k["confianza"].get<double>(), 1.0);
}

TEST(Timbre, ConTimbreAceptadoNoSePreguntaALaIA) {
  Mundo m;
  prueba::ServidorHttp ia;
  m.entorno["ANTHROPIC_BASE_URL"] = ia.url();
  m.entorno["ANTHROPIC_API_KEY"] = "clave-de-prueba";
  m.entorno["CAPTURA_IA_HABILITADA"] = "1";
  // Unsure rules (a RUT and an amount only) on a text that mentions the stamp.
  prueba::escribir(m.raiz.ruta / "ocr.txt", "RUT 12.345.678-5 $ 15.000\nTimbre Electrónico SII");
  m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  m.programa("tesseract", "cat " + (m.raiz.ruta / "ocr.txt").string());
  const auto r = m.correr({"capturar", "--imagen", dte("timbre.png"), "--json"});
  ASSERT_EQ(r.estado, 0) << r.error;
  const Json j = util::leer_json(r.salida);
  EXPECT_EQ(j["origen"], "reglas");
  EXPECT_EQ(j["confianza"], 1.0);
  comprobar_timbre(j["datos"]);
  EXPECT_TRUE(ia.recibidas().empty());
}

// The start of an image file that claims this size: the header alone, which is all a reader that
// checks the size first looks at.
void cabecera_png(const fs::path& ruta, std::uint32_t ancho, std::uint32_t alto) {
  const auto crc = [](const std::string& datos) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : datos) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto grande = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const auto trozo = [&](const std::string& tipo, const std::string& datos) {
    return grande(static_cast<std::uint32_t>(datos.size())) + tipo + datos + grande(crc(tipo + datos));
  };
  const std::string ihdr = grande(ancho) + grande(alto) + std::string("\x08\x02\x00\x00\x00", 5);
  prueba::escribir(ruta, std::string("\x89PNG\r\n\x1a\n", 8) + trozo("IHDR", ihdr) +
                             trozo("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + trozo("IEND", ""));
}

// A huge image is refused on its header, before it is decoded: by the agent's own engine (which
// reads it in the agent's process) and by the stamp reader, each with its own message.
TEST(Timbre, UnaImagenEnormeSeRechazaAntesDeLeerla) {
  Mundo m;
  const fs::path png = m.raiz.ruta / "enorme.png", pgm = m.raiz.ruta / "enorme.pgm";
  cabecera_png(png, 20000, 20000);
  prueba::escribir(pgm, "P5\n20001 20000\n255\n");
  m.entorno["CAPTURA_OCR_BACKEND"] = "universal";
  const auto r = m.correr({"capturar", "--imagen", png.string(), "--sin-ia"});
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.error, "Error: La imagen " + png.string() +
                         " es demasiado grande para leerla (20000×20000 píxeles; el máximo es 60 millones).\n");
  m.binario = fs::path(CAPTURA_BINARIO).parent_path() / "captura-lector-timbre";
  if (!fs::exists(m.binario)) GTEST_SKIP() << "sin lector de timbres";
  for (const auto& [imagen, medida] : {std::pair{png, "20000x20000"}, std::pair{pgm, "20001x20000"}}) {
    const auto l = m.correr({imagen.string()});
    EXPECT_EQ(l.estado, 3) << imagen;
    EXPECT_EQ(l.error, "La imagen " + imagen.string() + " es demasiado grande (" + medida +
                           " píxeles; el máximo es 60 millones)\n");
  }
}

// A stamp reader beside the executable that only leaves a mark that it ran.
void lector_que_marca(const fs::path& carpeta, const fs::path& marca) {
  prueba::programa(carpeta / "captura-lector-timbre", "touch '" + marca.string() + "'");
}

TEST(Timbre, UnaCapturaCorrienteNoBuscaTimbre) {
  const std::pair<const char*, bool> CASOS[] = {
      {"Reunión del lunes\nRevisar la planilla de gastos", false},
      {"FACTURA ELECTRÓNICA N° 4512\nTotal $ 11.900", true},
  };
  for (const auto& [texto, busca] : CASOS) {
    SCOPED_TRACE(texto);
    Mundo m;
    const fs::path carpeta = m.binario_propio(), marca = m.raiz.ruta / "corrio";
    lector_que_marca(carpeta, marca);
    prueba::escribir(m.raiz.ruta / "ocr.txt", texto);
    m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
    m.programa("tesseract", "cat " + (m.raiz.ruta / "ocr.txt").string());
    capturar(m, dte("timbre.png"));
    EXPECT_EQ(fs::exists(marca), busca);
  }
}

TEST(Componentes, SinElLectorDeTimbresElPdfDaSuTextoYLaImagenSeCaptura) {
  Mundo m;
  m.binario_propio();  // the executable alone in its folder
  const auto pdf = m.correr({"capturar", "--imagen", dte("factura.pdf"), "--sin-ia"});
  ASSERT_EQ(pdf.estado, 0) << pdf.error;
  EXPECT_EQ(pdf.salida.rfind("  Timbre no leído: falta el lector de timbres captura-lector-timbre junto al agente "
                             "(se construye con libzxing-dev).\n✓ ",
                             0),
            0u)
      << pdf.salida;
  EXPECT_NE(pdf.salida.find("motor pdf\n"), std::string::npos);

  const Json r = capturar(m, dte("factura.pdf"));
  EXPECT_FALSE(r["datos"].contains("timbre"));
  EXPECT_EQ(r["motor_ocr"], "pdf");
  EXPECT_EQ(r["caracteres"], util::contar_caracteres(texto_sabido()));

  EXPECT_FALSE(capturar(m, dte("timbre.png"))["datos"].contains("timbre"));
  EXPECT_EQ(m.capturas_guardadas(), 3u);
  EXPECT_NE(m.correr({"estado"}).salida.find("\n  ✓ pdf\n  · timbre\n"), std::string::npos);
}

TEST(Componentes, SinPopplerElPdfNombraElPaqueteYLoDemasSigue) {
  Mundo m;
  // PATH holds tesseract and nothing of poppler-utils.
  const auto tesseract = util::buscar_programa("tesseract");
  ASSERT_TRUE(tesseract);
  fs::create_symlink(*tesseract, m.bin / "tesseract");
  m.entorno["PATH"] = m.bin.string();
  for (const char* orden : {"capturar", "ocr"}) {
    SCOPED_TRACE(orden);
    const auto r = orden == std::string("ocr") ? m.correr({"ocr", dte("factura.pdf")})
                                               : m.correr({"capturar", "--imagen", dte("factura.pdf"), "--sin-ia"});
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.error,
              "Error: Para leer archivos PDF falta poppler-utils. Instálalo con: sudo apt install poppler-utils\n");
  }
  EXPECT_EQ(m.capturas_guardadas(), 0u);
  // An image, stamp included, does not need poppler.
  comprobar_timbre(capturar(m, dte("timbre.png"))["datos"]);
  EXPECT_NE(m.correr({"estado"}).salida.find("\n  · pdf\n  ✓ timbre\n"), std::string::npos);
}

}  // namespace
}  // namespace captura
