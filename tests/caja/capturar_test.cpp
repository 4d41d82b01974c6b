// `captura capturar` end to end with a fake tesseract that prints a fixed text (so the rules score
// exactly what the test says), a fake screenshot tool, a loopback stand-in of the AI service and
// of the core: the AI merge, the comment, the kept image, the summary, the upload, the clean-up.
#include "captura/almacen/sqlite.h"
#include "captura/clasificador.h"
#include "captura/util/json.h"
#include "captura/util/proceso.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/avisos.h"
#include "tests/apoyo/bd.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <sstream>
#include <thread>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using prueba::PeticionRecibida;
using prueba::RespuestaFalsa;
using prueba::ServidorHttp;
using util::Json;

// Scores "factura" 4 by the RUT-and-amount bonus: unsure, so the AI is asked when it may be.
constexpr const char* DUDOSA = "RUT 12.345.678-5 $ 15.000";
// Scores "boleta" 5: sure enough, no AI.
constexpr const char* SEGURA = "Boleta electrónica";
// A port on which nothing listens.
constexpr const char* CERRADO = "127.0.0.1:9";

// The service's message whose one text block holds `texto`.
RespuestaFalsa mensaje_con_texto(const std::string& texto, const std::string& motivo = "end_turn") {
  const Json m = {{"id", "msg_1"},         {"type", "message"},
                  {"role", "assistant"},   {"content", Json::array({{{"type", "text"}, {"text", texto}}})},
                  {"stop_reason", motivo}, {"usage", {{"input_tokens", 120}, {"output_tokens", 40}}}};
  return {200, util::json_linea(m)};
}

RespuestaFalsa mensaje_ia(const Json& respuesta, const std::string& motivo = "end_turn") {
  return mensaje_con_texto(util::json_linea(respuesta), motivo);
}

Json respuesta_ia(Json valores) {
  Json r = {{"tipo", "otro"},   {"resumen", ""},    {"proveedor", nullptr}, {"rut", nullptr},      {"folio", nullptr},
            {"fecha", nullptr}, {"total", nullptr}, {"moneda", nullptr},    {"pendiente", nullptr}};
  for (auto& [k, v] : valores.items()) r[k] = v;
  return r;
}

struct Capturar : ::testing::Test {
  Mundo m;
  fs::path tmp = m.raiz.ruta / "tmp";
  fs::path bd = m.datos / "memoria.db";
  ServidorHttp servicio_ia;

  Capturar() {
    fs::create_directories(tmp);
    m.entorno["TMPDIR"] = tmp.string();
    m.sin = {"DISPLAY", "WAYLAND_DISPLAY"};
    // The fake tesseract below reads every screen; the command road is asked for by name.
    m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
    // The screenshot tool that the agent finds first on a computer without X.
    m.programa("grim", "printf 'PNG de la pantalla' > \"$1\"");
    texto_ocr(SEGURA);
  }

  void texto_ocr(const std::string& texto) {
    prueba::escribir(m.raiz.ruta / "ocr.txt", texto);
    m.programa("tesseract", "cat " + (m.raiz.ruta / "ocr.txt").string());
  }

  void con_ia(ServidorHttp::Respondedor r) {
    servicio_ia.responder_con(std::move(r));
    m.entorno["ANTHROPIC_BASE_URL"] = servicio_ia.url();
    m.entorno["ANTHROPIC_API_KEY"] = "clave-de-prueba";
    m.entorno["CAPTURA_IA_HABILITADA"] = "1";
  }

  prueba::Salida capturar(std::vector<std::string> args = {}, const std::string& entrada = "") const {
    args.insert(args.begin(), "capturar");
    return m.correr(args, entrada);
  }

  Json capturar_json(std::vector<std::string> args = {}, const std::string& entrada = "") const {
    args.push_back("--json");
    const auto s = capturar(args, entrada);
    EXPECT_EQ(s.estado, 0) << s.error;
    EXPECT_EQ(s.error, "");
    return util::leer_json(s.salida);
  }

  prueba::Filas filas() const {
    if (!fs::exists(bd)) return {};
    return prueba::sql(bd,
                       "SELECT tipo, confianza, resumen, datos, app, origen, ruta_imagen, sincronizado "
                       "FROM captura ORDER BY id");
  }
};

// --- The AI step and its merge ---

struct CasoIA {
  const char* nombre;
  RespuestaFalsa respuesta;
  const char* tipo;
  double confianza;
  const char* origen;
  const char* resumen;  // nullptr: the local summary
  std::string datos;    // the stored map, in its order
};

const std::string DATOS_DUDOSA =
    R"J({"ruts": ["12345678-5"], "rut": "12345678-5", "montos": [15000], "total": 15000, "total_origen": "monto mayor (sin etiqueta)")J";

const CasoIA CASOS_IA[] = {
    {"agrega_proveedor_y_moneda_al_final",
     mensaje_ia(respuesta_ia({{"tipo", "boleta"},
                              {"resumen", "Boleta de Ferretería Sur"},
                              {"proveedor", "Ferretería Sur"},
                              {"rut", "76543210-3"},
                              {"total", 20000},
                              {"moneda", "CLP"}})),
     "boleta", 0.9, "ia", "Boleta de Ferretería Sur",
     R"J({"ruts": ["12345678-5"], "rut": "76543210-3", "montos": [15000], "total": 20000, "total_origen": "monto mayor (sin etiqueta)", "proveedor": "Ferretería Sur", "moneda": "CLP"})J"},
    {"resumen_vacio_total_cero_y_rut_nulo",
     mensaje_ia(respuesta_ia({{"tipo", "factura"}, {"total", 0}, {"folio", ""}})), "factura", 0.9, "ia", nullptr,
     R"J({"ruts": ["12345678-5"], "rut": "12345678-5", "montos": [15000], "total": 0, "total_origen": "monto mayor (sin etiqueta)", "folio": ""})J"},
    {"sin_tipo_queda_el_de_las_reglas",
     mensaje_ia(Json{{"resumen", "Algo"}, {"pendiente", "pagar"}, {"extra", "no se copia"}}), "factura", 0.9, "ia",
     "Algo",
     R"J({"ruts": ["12345678-5"], "rut": "12345678-5", "montos": [15000], "total": 15000, "total_origen": "monto mayor (sin etiqueta)", "pendiente": "pagar"})J"},
    {"respuesta_vacia_no_cuenta", mensaje_ia(Json::object()), "factura", 0.33, "reglas", nullptr, DATOS_DUDOSA + "}"},
    {"rechazo_no_cuenta", mensaje_ia(respuesta_ia({{"tipo", "boleta"}}), "refusal"), "factura", 0.33, "reglas", nullptr,
     DATOS_DUDOSA + "}"},
};

void PrintTo(const CasoIA& c, std::ostream* os) { *os << c.nombre; }

class FusionIA : public Capturar, public ::testing::WithParamInterface<CasoIA> {};

TEST_P(FusionIA, LaRespuestaSeFusionaSobreLasReglas) {
  const CasoIA& c = GetParam();
  texto_ocr(DUDOSA);
  con_ia([&](const PeticionRecibida&) { return c.respuesta; });
  const Json r = capturar_json({"--imagen", "doc.png"});

  EXPECT_EQ(r["tipo"], c.tipo);
  EXPECT_EQ(r["confianza"].get<double>(), c.confianza);
  EXPECT_EQ(r["origen"], c.origen);
  EXPECT_EQ(r["resumen"], c.resumen ? std::string(c.resumen) : clasificador::resumen_local(DUDOSA));
  EXPECT_EQ(util::json_linea(r["datos"]), c.datos);
  EXPECT_EQ(servicio_ia.recibidas().size(), 1u);

  const auto f = filas();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0][0], c.tipo);
  EXPECT_EQ(f[0][3], c.datos);
  EXPECT_EQ(f[0][5], c.origen);
}

INSTANTIATE_TEST_SUITE_P(Casos, FusionIA, ::testing::ValuesIn(CASOS_IA), [](const auto& i) { return i.param.nombre; });

struct CasoSinLlamada {
  const char* nombre;
  const char* texto;
  std::vector<std::string> args;
  bool encendida;
  bool sin_cliente = false;  // a computer without libcurl, the AI client's road
};

const CasoSinLlamada SIN_LLAMADA[] = {
    {"sin_ia_aunque_dude", DUDOSA, {"--sin-ia"}, true},
    {"reglas_seguras", SEGURA, {}, true},
    {"ia_apagada", DUDOSA, {}, false},
    {"sin_cliente_de_ia", DUDOSA, {}, true, true},
};

void PrintTo(const CasoSinLlamada& c, std::ostream* os) { *os << c.nombre; }

class SinLlamadaIA : public Capturar, public ::testing::WithParamInterface<CasoSinLlamada> {};

TEST_P(SinLlamadaIA, LasReglasQuedanYNoSeGasta) {
  const auto& c = GetParam();
  texto_ocr(c.texto);
  con_ia([](const PeticionRecibida&) { return mensaje_ia(respuesta_ia({{"tipo", "contrato"}})); });
  if (!c.encendida) m.entorno["CAPTURA_IA_HABILITADA"] = "0";
  if (c.sin_cliente) {
    m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
    m.entorno["CAPTURA_PRUEBA_SIN"] = "curl";
  }
  auto args = c.args;
  args.insert(args.end(), {"--imagen", "doc.png"});
  const Json r = capturar_json(args);
  EXPECT_EQ(r["origen"], "reglas");
  EXPECT_NE(r["tipo"], "contrato");
  EXPECT_TRUE(servicio_ia.recibidas().empty());
}

INSTANTIATE_TEST_SUITE_P(Casos, SinLlamadaIA, ::testing::ValuesIn(SIN_LLAMADA),
                         [](const auto& i) { return i.param.nombre; });

// --- An AI that fails never costs the capture ---

struct CasoFalloIA {
  const char* nombre;
  std::function<void(Capturar&)> preparar;
  std::size_t pedidas;     // requests that reached the service
  long long anotadas;      // calls in the ledger: only those answered with their usage
  const char* linea;       // the start of the verbose line, or nullptr when none is printed
  bool reintenta = false;  // the client waits before its retries: run the agent that skips them
};

RespuestaFalsa error_ia(int estado, const char* tipo, const char* mensaje) {
  return {estado, util::json_linea(Json{{"type", "error"}, {"error", {{"type", tipo}, {"message", mensaje}}}})};
}

const CasoFalloIA FALLOS_IA[] = {
    {"conexion_rechazada",
     [](Capturar& c) {
       c.con_ia([](const PeticionRecibida&) { return RespuestaFalsa{}; });
       c.m.entorno["ANTHROPIC_BASE_URL"] = std::string("http://") + CERRADO;
     },
     0, 0, "  IA no usada: No hubo respuesta del servicio de IA en http://127.0.0.1:9/v1/messages: ", true},
    {"clave_rechazada",
     [](Capturar& c) {
       c.con_ia([](const PeticionRecibida&) { return error_ia(401, "authentication_error", "invalid x-api-key"); });
     },
     1, 0, "  IA no usada: El servicio de IA respondió 401 (authentication_error): invalid x-api-key"},
    {"error_del_servicio_tres_veces",
     [](Capturar& c) {
       c.con_ia([](const PeticionRecibida&) { return error_ia(500, "api_error", "Internal server error"); });
     },
     3, 0, "  IA no usada: El servicio de IA respondió 500 (api_error): Internal server error", true},
    {"respuesta_basura",
     [](Capturar& c) {
       c.con_ia([](const PeticionRecibida&) { return RespuestaFalsa{200, "<html>no es un mensaje", "text/html"}; });
     },
     1, 0, "  IA no usada: El servicio de IA respondió 200 con algo que no es un mensaje; no se pudo leer."},
    {"respuesta_sin_consumo",
     [](Capturar& c) {
       c.con_ia([](const PeticionRecibida&) {
         return RespuestaFalsa{200, R"({"type": "message", "content": [{"type": "text", "text": "{}"}]})"};
       });
     },
     1, 0, "  IA no usada: La respuesta del servicio de IA no trae el consumo de tokens (input_tokens)"},
    // An answer that cannot be read is paid all the same, and the rules stand.
    {"respuesta_ilegible_se_paga",
     [](Capturar& c) {
       c.con_ia([](const PeticionRecibida&) { return mensaje_con_texto(R"({"tipo": "bol)"); });  // cut off
     },
     1, 1, nullptr},
    // An answer that could not be booked is never used: the cap stays true.
    {"libro_de_gastos_que_falla",
     [](Capturar& c) {
       c.con_ia([](const PeticionRecibida&) { return mensaje_ia(respuesta_ia({{"tipo", "boleta"}})); });
       fs::create_directories(c.m.datos);
       prueba::sql(c.bd, std::string(almacen::detalle::ESQUEMA_LOCAL) +
                             "CREATE TRIGGER sin_anotar BEFORE INSERT ON gasto_ia "
                             "BEGIN SELECT RAISE(ABORT, 'el libro no acepta anotaciones'); END;");
     },
     1, 0, "  IA no usada: "},
};

void PrintTo(const CasoFalloIA& c, std::ostream* os) { *os << c.nombre; }

class FalloIA : public Capturar, public ::testing::WithParamInterface<CasoFalloIA> {};

TEST_P(FalloIA, LaCapturaSeGuardaConLasReglas) {
  const CasoFalloIA& c = GetParam();
  texto_ocr(DUDOSA);
  c.preparar(*this);
  if (c.reintenta) m.binario = CAPTURA_BINARIO_SIN_ESPERAS;

  // For another program: status 0 and the pipeline result alone.
  const auto js = capturar({"--json"});
  EXPECT_EQ(js.estado, 0) << js.error;
  EXPECT_EQ(js.error, "");
  ASSERT_EQ(std::count(js.salida.begin(), js.salida.end(), '\n'), 1) << js.salida;
  const Json r = util::leer_json(js.salida);
  EXPECT_EQ(r["tipo"], "factura");
  EXPECT_EQ(r["origen"], "reglas");
  EXPECT_EQ(util::json_linea(r["datos"]), DATOS_DUDOSA + "}");

  // For a person: the reason, then the summary of what was stored.
  const auto s = capturar();
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.error, "");
  if (c.linea) {
    EXPECT_EQ(s.salida.rfind(c.linea, 0), 0u) << s.salida;
  } else {
    EXPECT_EQ(s.salida.find("IA no usada"), std::string::npos) << s.salida;
  }
  EXPECT_NE(s.salida.find("✓ factura  (33% de confianza, por reglas)\n"), std::string::npos) << s.salida;

  const auto f = filas();
  ASSERT_EQ(f.size(), 2u);
  for (const auto& fila : f) {
    EXPECT_EQ(fila[0], "factura");
    EXPECT_EQ(fila[5], "reglas");
    EXPECT_EQ(fila[3], DATOS_DUDOSA + "}");
  }
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(servicio_ia.recibidas().size(), 2 * c.pedidas);
  EXPECT_EQ(prueba::valor(bd, "SELECT coalesce(sum(llamadas), 0) FROM gasto_ia"), std::to_string(2 * c.anotadas));
}

INSTANTIATE_TEST_SUITE_P(Casos, FalloIA, ::testing::ValuesIn(FALLOS_IA), [](const auto& i) { return i.param.nombre; });

// The samples' texts, which the Windows build's test feeds to captura.exe through its stand-in
// tesseract, give this build the results kept in tests/windows/, the file that test compares with.
TEST_F(Capturar, LasMuestrasDanLoMismoQueEnWindows) {
  const Json esperadas = util::leer_json(prueba::leer(prueba::fuente("tests/windows/capturas-esperadas.json")));
  for (const auto& e : esperadas.items()) {
    texto_ocr(prueba::leer(prueba::fuente("muestras/esperado/" + e.key() + ".txt")));
    Json r = capturar_json({"--imagen", prueba::fuente("muestras/" + e.key() + ".png").string()});
    for (const char* k : {"uuid", "motor_ocr"}) r.erase(k);
    EXPECT_EQ(r, e.value()) << e.key();
  }
}

// --- The comment ---

TEST_F(Capturar, ElComentarioSeGuardaRecortadoYNuncaLlegaALaIA) {
  texto_ocr(DUDOSA);
  con_ia([](const PeticionRecibida&) { return mensaje_ia(respuesta_ia({{"tipo", "boleta"}, {"moneda", "CLP"}})); });
  const Json r = capturar_json({"--imagen", "doc.png", "--comentario", "-"}, "  pagar el lunes\nantes de las 12 \n");
  EXPECT_EQ(util::json_linea(r["datos"]),
            DATOS_DUDOSA + R"(, "moneda": "CLP", "comentario": "pagar el lunes\nantes de las 12"})");
  const auto p = servicio_ia.recibidas();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].cuerpo.find("lunes"), std::string::npos);
}

TEST_F(Capturar, ComentariosQueNoSeLeenDeLaEntrada) {
  const struct {
    std::string valor;
    Json esperado;  // null: no comment stored
  } casos[] = {
      {"   \n\t", nullptr},
      {" - ", "-"},
      {"revisar", "revisar"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    const Json r = capturar_json({"--imagen", "doc.png", "--comentario", c.valor}, "esto no se lee");
    EXPECT_EQ(r["datos"].contains("comentario") ? r["datos"]["comentario"] : Json(nullptr), c.esperado);
  }
}

// The desktop application writes the comment and then waits: the screen is taken only after it.
TEST_F(Capturar, LaEntradaSeLeeAntesDeTomarLaPantalla) {
  const fs::path marca = m.raiz.ruta / "pantalla-tomada";
  m.programa("grim", "touch " + marca.string() + "; printf 'PNG' > \"$1\"");
  auto corrida = m.lanzar({"capturar", "--comentario", "-", "--json"});
  corrida.escribir_entrada("a medias");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(fs::exists(marca));
  corrida.escribir_entrada(" y completo");
  corrida.cerrar_entrada();
  const auto s = corrida.esperar();
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_TRUE(fs::exists(marca));
  EXPECT_EQ(util::leer_json(s.salida)["datos"]["comentario"], "a medias y completo");
}

// --- Image files and the screenshot ---

// The record keeps the path in the caller's form, only tidied; the file is neither copied nor
// touched, whatever image keeping says.
TEST_F(Capturar, UnaImagenDadaSeGuardaComoLaDioLaPersona) {
  m.entorno["CAPTURA_GUARDAR_IMAGEN"] = "1";
  const fs::path propia = m.raiz.ruta / "docs" / "boleta 1.png";
  prueba::escribir(propia, "imagen de la persona");
  const struct {
    std::string dada, guardada, app;
  } casos[] = {
      {"docs//./boleta 1.png", "docs/boleta 1.png", "archivo:boleta 1.png"},
      {"./boleta.png", "boleta.png", "archivo:boleta.png"},
      {"../otra/./b.png", "../otra/b.png", "archivo:b.png"},
      {(m.raiz.ruta / "docs" / "." / "boleta 1.png").string(), propia.string(), "archivo:boleta 1.png"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.dada);
    const Json r = capturar_json({"--imagen", c.dada});
    EXPECT_EQ(r["app"], c.app);
    EXPECT_EQ(filas().back()[6], c.guardada);
    EXPECT_EQ(filas().back()[4], c.app);
  }
  EXPECT_EQ(prueba::leer(propia), "imagen de la persona");
  EXPECT_TRUE(fs::is_empty(m.datos / "imagenes"));
  EXPECT_TRUE(fs::is_empty(tmp));
}

// A file name or an environment value that is not UTF-8 (a Latin-1 "ñ") is stored as text, with
// U+FFFD for the byte, so the archive and every upload of it stay valid; the file is still read.
TEST_F(Capturar, LosNombresQueNoSonUtf8SeGuardanComoTexto) {
  ServidorHttp nucleo;
  m.entorno["ZORVI_NUCLEO_URL"] = nucleo.url();
  m.entorno["ZORVI_INGESTA_TOKEN"] = "tok";
  m.entorno["CAPTURA_EQUIPO"] = "pc-Mu\xF1oz";
  m.entorno["USER"] = "Mu\xF1oz";
  const fs::path imagen = m.raiz.ruta / "docs" / "boleta-Mu\xF1oz.png";
  prueba::escribir(imagen, "imagen");
  m.programa("tesseract", "[ -e \"$1\" ] || exit 9; cat " + (m.raiz.ruta / "ocr.txt").string());

  const Json r = capturar_json({"--imagen", imagen.string()});
  EXPECT_EQ(r["app"], "archivo:boleta-Mu\uFFFDoz.png");
  const auto f = prueba::sql(bd, "SELECT app, ruta_imagen, equipo, usuario FROM captura");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0][0], "archivo:boleta-Mu\uFFFDoz.png");
  EXPECT_EQ(f[0][1], (m.raiz.ruta / "docs").string() + "/boleta-Mu\uFFFDoz.png");
  EXPECT_EQ(f[0][2], "pc-Mu\uFFFDoz");
  EXPECT_EQ(f[0][3], "Mu\uFFFDoz");
  const auto p = nucleo.recibidas();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(util::leer_json(p[0].cuerpo)["equipo"], "pc-Mu\uFFFDoz");
  EXPECT_EQ(filas().at(0)[7], "1");
}

// An editor on Windows saves the settings file with a byte-order mark; the first line (here the
// device token) still counts, so the upload happens.
TEST_F(Capturar, UnArchivoDeAjustesConMarcaDeOrdenSubeIgual) {
  ServidorHttp nucleo;
  prueba::escribir(m.datos / ".env",
                   "\xEF\xBB\xBFZORVI_INGESTA_TOKEN=tok-del-archivo\r\nZORVI_NUCLEO_URL=" + nucleo.url() + "\r\n");
  capturar_json({"--imagen", "doc.png"});
  const auto p = nucleo.recibidas();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].cabecera("Authorization"), "Bearer tok-del-archivo");
  EXPECT_EQ(filas().at(0)[7], "1");
}

TEST_F(Capturar, SinGuardarImagenElTemporalSeBorraSiempre) {
  const Json r = capturar_json();
  EXPECT_EQ(r["tipo"], "boleta");
  EXPECT_TRUE(fs::is_empty(tmp));
  ASSERT_EQ(filas().size(), 1u);
  EXPECT_EQ(filas()[0][6], std::nullopt);

  m.programa("tesseract", "echo 'no se pudo leer la imagen' >&2; exit 1");
  const auto s = capturar({"--json"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.error.rfind("Error: ", 0), 0u) << s.error;
  EXPECT_EQ(s.salida, "");
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(filas().size(), 1u);
}

std::string segundo_local(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char s[32];
  std::strftime(s, sizeof s, "%Y%m%d-%H%M%S", &local);
  return s;
}

// The kept copy is the record's image; the temporary screenshot does not linger beside it. A
// name already taken in the same second is never overwritten.
TEST_F(Capturar, LaImagenGuardadaTomaElPrimerNombreLibreDeSuSegundo) {
  m.entorno["CAPTURA_GUARDAR_IMAGEN"] = "1";
  const fs::path imagenes = m.datos / "imagenes";
  const std::time_t ahora = std::time(nullptr);
  const struct {
    std::vector<std::string> ocupados;  // suffixes taken in every second around now
    std::string sufijo;
  } casos[] = {{{}, ""}, {{""}, "-2"}, {{"", "-2"}, "-3"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.sufijo);
    fs::remove_all(imagenes);
    fs::create_directories(imagenes);
    for (std::time_t t = ahora - 2; t <= ahora + 30; ++t)
      for (const auto& o : c.ocupados) prueba::escribir(imagenes / (segundo_local(t) + o + ".png"), "anterior");
    const std::size_t antes = std::distance(fs::directory_iterator(imagenes), fs::directory_iterator());

    capturar_json();

    std::vector<fs::path> nuevas;
    for (const auto& e : fs::directory_iterator(imagenes))
      if (prueba::leer(e.path()) != "anterior") nuevas.push_back(e.path());
    ASSERT_EQ(nuevas.size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(imagenes), fs::directory_iterator()), static_cast<long>(antes + 1));
    const std::string nombre = nuevas[0].filename().string();
    EXPECT_EQ(nombre.size(), 15 + c.sufijo.size() + 4) << nombre;
    EXPECT_EQ(nombre.substr(15), c.sufijo + ".png");
    EXPECT_EQ(prueba::leer(nuevas[0]), "PNG de la pantalla");
    EXPECT_EQ(prueba::permisos(nuevas[0]), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(filas().back()[6], nuevas[0].string());
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// A step of the capture that takes its time, and leaves `marca` once it has begun.
struct FaseLenta {
  const char* nombre;
  std::function<void(Capturar&, const fs::path& marca)> preparar;
};

// The AI service holds its answer until the capture is over.
std::atomic<bool> g_suelta_la_ia{false};

const FaseLenta FASES_LENTAS[] = {
    {"pantalla",
     [](Capturar& c, const fs::path& marca) { c.m.programa("grim", "touch " + marca.string() + "; exec sleep 30"); }},
    {"ocr", [](Capturar& c,
               const fs::path& marca) { c.m.programa("tesseract", "touch " + marca.string() + "; exec sleep 30"); }},
    {"ia",
     [](Capturar& c, const fs::path& marca) {
       c.texto_ocr(DUDOSA);
       c.con_ia([marca](const PeticionRecibida&) {
         prueba::escribir(marca, "");
         for (int i = 0; i < 2000 && !g_suelta_la_ia; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
         return mensaje_ia(respuesta_ia({{"tipo", "boleta"}}));
       });
     }},
};

void PrintTo(const FaseLenta& f, std::ostream* os) { *os << f.nombre; }

class SenalDeFin : public Capturar, public ::testing::WithParamInterface<FaseLenta> {};

// Ctrl+C, a logout's SIGTERM and a closed terminal's SIGHUP end a capture the same way at every
// step, the temporary screenshot removed; only the status tells them apart.
TEST_P(SenalDeFin, TerminaLaCapturaYBorraElTemporal) {
  const struct {
    int senal;
    int estado;
  } casos[] = {{SIGINT, 0}, {SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}};
  const fs::path marca = m.raiz.ruta / "empezo";
  GetParam().preparar(*this, marca);
  for (const auto& c : casos) {
    fs::remove(marca);
    g_suelta_la_ia = false;
    auto corrida = m.lanzar({"capturar"});
    for (int i = 0; i < 400 && !fs::exists(marca); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(marca)) << c.senal;
    EXPECT_FALSE(fs::is_empty(tmp)) << c.senal;
    corrida.senal(c.senal);
    const auto s = corrida.esperar();
    g_suelta_la_ia = true;
    EXPECT_EQ(s.estado, c.estado) << c.senal;
    EXPECT_EQ(s.salida, "\nListo.\n") << c.senal;
    EXPECT_EQ(s.error, "") << c.senal;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.senal;
    EXPECT_TRUE(filas().empty()) << c.senal;
  }
}

INSTANTIATE_TEST_SUITE_P(Fases, SenalDeFin, ::testing::ValuesIn(FASES_LENTAS),
                         [](const auto& i) { return i.param.nombre; });

// After a SIGKILL nothing of the capture runs: its screenshot stays until a later capture finds
// it abandoned.
TEST_F(Capturar, UnTemporalAbandonadoLoBorraLaCapturaSiguiente) {
  const fs::path marca = m.raiz.ruta / "ocr-empezo";
  // Its streams closed at once: the killed agent's orphan must not hold the test's pipes open.
  m.programa("tesseract", "touch " + marca.string() + "; exec sleep 30 >/dev/null 2>&1");
  auto corrida = m.lanzar({"capturar"});
  for (int i = 0; i < 400 && !fs::exists(marca); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(marca));
  corrida.senal(SIGKILL);
  EXPECT_EQ(corrida.esperar().estado, 128 + SIGKILL);
  std::vector<fs::path> quedaron;
  for (const auto& e : fs::directory_iterator(tmp)) quedaron.push_back(e.path());
  ASSERT_EQ(quedaron.size(), 1u);
  EXPECT_EQ(quedaron[0].filename().string().rfind("qv-captura-", 0), 0u) << quedaron[0];

  // Young, it may belong to a capture still running; half an hour old, it is nobody's.
  texto_ocr(SEGURA);
  fs::last_write_time(quedaron[0], fs::file_time_type::clock::now() - std::chrono::minutes(5));
  capturar_json();
  EXPECT_TRUE(fs::exists(quedaron[0]));
  fs::last_write_time(quedaron[0], fs::file_time_type::clock::now() - std::chrono::minutes(31));
  capturar_json();
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(filas().size(), 2u);
}

// --- What a person reads ---

// Ctrl+C while the universal engine reads a long screen: the library's own cancel hook stops it,
// and the capture unwinds as on every other road.
TEST_F(Capturar, CtrlCDuranteElMotorUniversalBorraElTemporal) {
  const fs::path alta = m.raiz.ruta / "alta.png";
  const std::string muestra = prueba::fuente("muestras/factura.png").string();
  ASSERT_EQ(
      util::correr({"convert", muestra, muestra, muestra, muestra, muestra, muestra, "-append", alta.string()}).estado,
      0);
  m.programa("grim", "cp '" + alta.string() + "' \"$1\"");
  m.entorno["CAPTURA_OCR_BACKEND"] = "universal";
  auto corrida = m.lanzar({"capturar"});
  // Reading: the workers are there and have used more processor time than creating them takes.
  const auto leyendo = [&] {
    std::error_code ec;
    const fs::path proc = "/proc/" + std::to_string(corrida.pid);
    const auto hilos = std::distance(fs::directory_iterator(proc / "task", ec), fs::directory_iterator());
    std::istringstream stat(prueba::leer(proc / "stat"));
    std::string campo;
    long tics = 0;
    for (int i = 1; i <= 15 && stat >> campo; ++i)
      if (i == 14 || i == 15) tics += std::atol(campo.c_str());
    return hilos >= 3 && tics >= sysconf(_SC_CLK_TCK);
  };
  for (int i = 0; i < 400 && !leyendo(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(leyendo());
  EXPECT_FALSE(fs::is_empty(tmp));
  corrida.senal(SIGINT);
  const auto s = corrida.esperar();
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.salida, "\nListo.\n");
  EXPECT_EQ(s.error, "");
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_TRUE(filas().empty());
}

TEST_F(Capturar, ElResumenDeUnaCapturaFusionada) {
  texto_ocr(DUDOSA);
  con_ia([](const PeticionRecibida&) {
    return mensaje_ia(
        respuesta_ia({{"tipo", "boleta"}, {"resumen", "Boleta de Ferretería Sur"}, {"proveedor", "Ferretería Sur"}}));
  });
  const auto s = capturar({"--imagen", "/tmp/x/boleta.png", "--comentario", " pagar el lunes "});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.salida,
            "✓ boleta  (90% de confianza, por ia)\n"
            "  Boleta de Ferretería Sur\n"
            "  rut=12345678-5  total=15000  total_origen=monto mayor (sin etiqueta)  proveedor=Ferretería Sur  "
            "comentario=pagar el lunes\n"
            "  25 caracteres desde archivo:boleta.png, motor tesseract\n");
}

TEST_F(Capturar, UnaPantallaSinTextoAvisaYSeGuardaComoOtro) {
  texto_ocr(" \n\n ");
  const auto s = capturar();
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.salida,
            "⚠ La captura salió sin texto. En Wayland hay que dar permiso al portal de captura, o usar grim con un "
            "compositor que lo permita.\n"
            "✓ otro  (0% de confianza, por reglas)\n"
            "  \n"
            "  0 caracteres desde desconocida, motor tesseract\n");
  const auto f = filas();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0][0], "otro");
  EXPECT_EQ(f[0][2], "");
  EXPECT_EQ(f[0][3], "{}");
}

// The permission hint is about grabbing the screen: a file without text says only that.
TEST_F(Capturar, UnArchivoSinTextoNoHablaDePermisos) {
  texto_ocr(" \n");
  const auto s = capturar({"--imagen", "/tmp/x/vacia.png"});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.salida.rfind("⚠ La captura salió sin texto.\n✓ otro", 0), 0u) << s.salida;
}

// A file that is not there is said as `captura ocr` says it, whatever the engine.
TEST_F(Capturar, UnArchivoQueNoExisteSeDiceComoEnOcr) {
  m.entorno["CAPTURA_OCR_BACKEND"] = "universal";
  const auto s = capturar({"--imagen", "noexiste.png", "--sin-ia"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.error, "Error: No existe: noexiste.png\n");
  EXPECT_EQ(m.correr({"ocr", "noexiste.png"}).salida, "No existe: noexiste.png\n");
}

// --- The upload after the capture ---

TEST_F(Capturar, PostgresInalcanzableDejaLaCapturaPendienteYLoDice) {
  m.entorno["CAPTURA_DATABASE_URL"] = std::string("postgresql://captura@") + CERRADO + "/zorvi?connect_timeout=5";
  const auto s = capturar({"--imagen", "doc.png"});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.error, "");
  const std::string linea = "  Queda en el buffer local (sin conexión): ";
  const auto donde = s.salida.find(linea);
  ASSERT_NE(donde, std::string::npos) << s.salida;
  EXPECT_GT(s.salida.size(), donde + linea.size() + 1) << "sin el error de la conexión";
  EXPECT_EQ(s.salida.back(), '\n');
  const auto f = filas();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0][7], "0");
}

TEST_F(Capturar, UnNucleoInalcanzableCallaYLaCapturaQuedaPendiente) {
  m.entorno["ZORVI_NUCLEO_URL"] = std::string("http://") + CERRADO;
  m.entorno["ZORVI_INGESTA_TOKEN"] = "tok";
  const auto s = capturar({"--imagen", "doc.png"});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.salida.find("Queda en el buffer"), std::string::npos) << s.salida;
  EXPECT_EQ(filas().at(0)[7], "0");
}

TEST_F(Capturar, ElNucleoRecibeLaCapturaEnLaMismaCorrida) {
  ServidorHttp nucleo;
  m.entorno["ZORVI_NUCLEO_URL"] = nucleo.url();
  m.entorno["ZORVI_INGESTA_TOKEN"] = "tok";
  const Json r = capturar_json({"--imagen", "doc.png"});
  const auto p = nucleo.recibidas();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].ruta, "/api/documentos");
  EXPECT_EQ(util::leer_json(p[0].cuerpo)["externoId"], r["uuid"]);
  EXPECT_EQ(filas().at(0)[7], "1");
}

TEST_F(Capturar, SinDestinoNoSeSubeNadaNiSeDiceNada) {
  ServidorHttp nucleo;
  m.entorno["ZORVI_NUCLEO_URL"] = nucleo.url();  // without a token it is not a target
  const auto s = capturar({"--imagen", "doc.png"});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(std::count(s.salida.begin(), s.salida.end(), '\n'), 3) << s.salida;
  EXPECT_TRUE(nucleo.recibidas().empty());
  EXPECT_EQ(filas().at(0)[7], "0");
}

// Another program reads standard output: one JSON line and nothing else, whatever happens.
TEST_F(Capturar, ConJsonSoloLaLineaDelResultado) {
  m.programa("grim", "echo 'grim: tomando la pantalla'; printf 'PNG' > \"$1\"");
  texto_ocr("");
  m.entorno["CAPTURA_DATABASE_URL"] = std::string("postgresql://captura@") + CERRADO + "/zorvi?connect_timeout=5";
  const auto s = capturar({"--json", "--comentario", "-"}, "nota");
  EXPECT_EQ(s.estado, 0) << s.error;
  ASSERT_EQ(std::count(s.salida.begin(), s.salida.end(), '\n'), 1) << s.salida;
  const Json r = util::leer_json(s.salida);
  std::vector<std::string> claves;
  for (const auto& [k, v] : r.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"uuid", "tipo", "confianza", "resumen", "datos", "app", "origen",
                                              "motor_ocr", "caracteres"}));
  EXPECT_EQ(s.salida, util::json_linea(r) + "\n");
  EXPECT_EQ(r["datos"], (Json{{"comentario", "nota"}}));
  EXPECT_EQ(r["caracteres"], 0);
  // What the tool prints, in its own language, stays with it.
  EXPECT_EQ(s.error.find("grim: tomando la pantalla"), std::string::npos);
}

// GNOME on Wayland with grim installed and first on PATH: gnome-screenshot takes the picture, grim
// is never run, and no English reaches the person; with gnome-screenshot failing too, one Spanish line.
TEST_F(Capturar, EnGnomeWaylandSirveGnomeScreenshotAunqueGrimEsteInstalado) {
  const fs::path marca = m.raiz.ruta / "grim-corrio";
  m.programa("grim", "touch " + marca.string() +
                         "; echo \"compositor doesn't support wlr-screencopy-unstable-v1\" >&2; exit 1");
  m.programa("gnome-screenshot", "[ \"$1\" = -f ] || exit 9; printf 'PNG' > \"$2\"");
  m.entorno["XDG_CURRENT_DESKTOP"] = "GNOME";
  m.entorno["WAYLAND_DISPLAY"] = "wayland-0";
  m.sin = {"DISPLAY"};
  auto s = capturar({"--sin-ia"});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_FALSE(fs::exists(marca));
  EXPECT_EQ(filas().size(), 1u);

  m.programa("gnome-screenshot", "echo 'Unable to use GNOME Shell builtin screenshot interface' >&2; exit 1");
  s = capturar({"--sin-ia"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.error,
            "Error: No se pudo capturar la pantalla (GNOME en Wayland). Se probó: gnome-screenshot, que terminó con "
            "el estado 1.\n");
  EXPECT_EQ(filas().size(), 1u);
}

// What the desktop's shortcut runs: the result, or the error, also as a notification; never without --avisar.
TEST_F(Capturar, ConAvisarElResultadoSaleComoAviso) {
  prueba::BusDeSesion bus;
  prueba::ServicioDeAvisos servicio(bus.direccion);
  m.entorno["DBUS_SESSION_BUS_ADDRESS"] = bus.direccion;
  auto s = capturar({"--sin-ia"});
  EXPECT_EQ(s.estado, 0) << s.error;
  s = capturar({"--sin-ia", "--avisar"});
  EXPECT_EQ(s.estado, 0) << s.error;
  ASSERT_TRUE(servicio.esperar(1));
  EXPECT_EQ(servicio.recibidos().at(0).titulo.rfind("Captura guardada: ", 0), 0u);
  EXPECT_EQ(servicio.recibidos().at(0).urgencia, 1);

  m.programa("grim", "exit 1");
  s = capturar({"--sin-ia", "--avisar"});
  EXPECT_EQ(s.estado, 1);
  ASSERT_TRUE(servicio.esperar(2));
  EXPECT_EQ(servicio.recibidos().at(1).urgencia, 2);
  EXPECT_EQ(servicio.recibidos().at(1).cuerpo, s.error.substr(7, s.error.size() - 8));
  EXPECT_EQ(servicio.recibidos().size(), 2u);
}

// A window that must never be captured stops the capture before anything is grabbed: no tool
// runs, no record, no temporary screenshot, one line naming the application. The list is matched
// case-blind anywhere in the name, and an empty value excludes nothing.
TEST_F(Capturar, UnaVentanaExcluidaNoSeCaptura) {
  const fs::path marca = m.raiz.ruta / "pantalla-tomada";
  m.programa("grim", "touch " + marca.string() + "; printf 'PNG' > \"$1\"");
  m.programa("xdotool", "echo 'Claves.kdbx - KeePassXC'");
  struct Caso {
    const char* lista;  // nullptr: the default
    bool se_captura;
    const char* vetada;
  } casos[] = {
      {nullptr, false, "keepassxc"}, {"Banco, KEEPASS", false, "keepass"}, {"", true, ""}, {"bitwarden", true, ""}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.lista ? c.lista : "(por defecto)");
    if (c.lista) m.entorno["CAPTURA_NO_CAPTURAR"] = c.lista;
    fs::remove(marca);
    const auto s = capturar({"--json"});
    if (c.se_captura) {
      EXPECT_EQ(s.estado, 0) << s.error;
      EXPECT_EQ(util::leer_json(s.salida)["app"], "Claves.kdbx - KeePassXC");
      EXPECT_TRUE(fs::exists(marca));
      continue;
    }
    EXPECT_EQ(s.estado, 1);
    EXPECT_EQ(s.salida, "");
    EXPECT_EQ(s.error, std::string("Error: No se capturó la pantalla: al frente está Claves.kdbx - KeePassXC, que "
                                   "CAPTURA_NO_CAPTURAR excluye (") +
                           c.vetada + ").\n");
    EXPECT_FALSE(fs::exists(marca));
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  // Only the two that went through were stored; an image file given by the person is never refused.
  m.entorno.erase("CAPTURA_NO_CAPTURAR");
  EXPECT_EQ(capturar({"--imagen", (m.raiz.ruta / "ocr.txt").string()}).estado, 0);
  EXPECT_EQ(prueba::sql(bd, "SELECT count(*) FROM captura"), (prueba::Filas{{"3"}}));
}

}  // namespace
}  // namespace captura
