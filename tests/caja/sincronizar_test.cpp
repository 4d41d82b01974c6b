// `captura sincronizar` against a loopback core: the document requests as sent, what each answer
// does to its record and to the run, the identifier, the forwarded comments, and the faults that
// must lose nothing (a cut connection, no answer, a process killed in the middle of a run).
#include "captura/almacen/sqlite.h"
#include "captura/util/json.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"
#include "tests/apoyo/peticion_cruda.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using prueba::PeticionRecibida;
using prueba::RespuestaFalsa;
using prueba::ServidorHttp;
using util::Json;

// A core on bare sockets, for what an HTTP library will not do: cut the connection after reading
// a request, hold a request unanswered, or close every connection as soon as it is accepted.
class NucleoCrudo {
 public:
  enum class Accion { responder, cortar, retener };

  explicit NucleoCrudo(std::function<Accion(int)> politica, bool cerrar_al_aceptar = false)
      : politica_(std::move(politica)), cerrar_al_aceptar_(cerrar_al_aceptar) {
    escucha_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    if (bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(escucha_, 16) ||
        getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &largo))
      throw std::runtime_error("no se pudo escuchar en 127.0.0.1");
    puerto_ = ntohs(a.sin_port);
    aceptador_ = std::thread([this] { aceptar(); });
  }

  ~NucleoCrudo() {
    {
      std::lock_guard<std::mutex> l(m_);
      fin_ = true;
      for (int fd : conexiones_) shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    shutdown(escucha_, SHUT_RDWR);
    close(escucha_);
    aceptador_.join();
    for (auto& h : hilos_) h.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
  int peticiones() const { return peticiones_; }

  // Waits until this many requests arrived; false after a while.
  bool esperar_peticiones(int n) const {
    for (int i = 0; i < 2000 && peticiones_ < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return peticiones_ >= n;
  }

 private:
  void aceptar() {
    for (;;) {
      const int fd = accept(escucha_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> l(m_);
      if (fin_ || cerrar_al_aceptar_) {
        close(fd);
        if (fin_) return;
        continue;
      }
      conexiones_.push_back(fd);
      hilos_.emplace_back([this, fd] { atender(fd); });
    }
  }

  void atender(int fd) {
    std::string leido, cuerpo;
    while (prueba::leer_peticion(fd, leido, cuerpo)) {
      const Accion accion = politica_(peticiones_++);
      if (accion == Accion::cortar) {
        shutdown(fd, SHUT_RDWR);
        return;
      }
      if (accion == Accion::retener) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return fin_; });
        return;
      }
      const std::string respuesta = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      if (write(fd, respuesta.data(), respuesta.size()) < 0) return;
    }
  }

  std::function<Accion(int)> politica_;
  bool cerrar_al_aceptar_;
  int escucha_ = -1;
  int puerto_ = 0;
  std::atomic<int> peticiones_{0};
  std::mutex m_;
  std::condition_variable cv_;
  bool fin_ = false;
  std::vector<int> conexiones_;
  std::vector<std::thread> hilos_;
  std::thread aceptador_;
};

struct Sincronizar : ::testing::Test {
  ServidorHttp nucleo;
  Mundo mundo;
  fs::path bd;
  int sembrados = 0;

  Sincronizar() : bd(mundo.datos / "memoria.db") {
    mundo.entorno["ZORVI_NUCLEO_URL"] = nucleo.url();
    mundo.entorno["ZORVI_INGESTA_TOKEN"] = "tok-123";
    fs::create_directories(mundo.datos);
    prueba::sql(bd, almacen::detalle::ESQUEMA_LOCAL);
  }

  // Stores one pending record as the archive holds it, with these columns changed; gives its uuid.
  std::string sembrar(const Json& cambios = Json::object()) {
    ++sembrados;
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "4a6c1f2e-0000-4000-8000-%012d", sembrados);
    Json r = {{"uuid", uuid},
              {"creado_en",
               "2025-03-07T14:05:" + std::string(sembrados < 10 ? "0" : "") + std::to_string(sembrados) + "+00:00"}};
    r.update(cambios);
    prueba::sql(bd, prueba::insercion_pendiente(r));
    return r["uuid"];
  }
  std::vector<std::string> sembrar_varios(int n) {
    std::vector<std::string> uuids;
    for (int i = 0; i < n; ++i) uuids.push_back(sembrar());
    return uuids;
  }

  std::vector<int> estados() const {
    std::vector<int> e;
    for (const auto& f : prueba::sql(bd, "SELECT sincronizado FROM captura ORDER BY id")) e.push_back(std::stoi(*f[0]));
    return e;
  }

  static std::vector<std::string> documentos(const std::vector<PeticionRecibida>& recibidas) {
    std::vector<std::string> ids;
    for (const auto& p : recibidas)
      if (p.ruta == "/api/documentos") ids.push_back(util::leer_json(p.cuerpo)["externoId"]);
    return ids;
  }

  std::string linea(int subidas, int quedan) const {
    return "Subidas " + std::to_string(subidas) + " capturas. Quedan " + std::to_string(quedan) + " pendientes.\n";
  }

  // A second run against a core that accepts everything: it must send exactly what is pending.
  void la_siguiente_corrida_envia(const std::vector<std::string>& esperados) {
    ServidorHttp otro;
    mundo.entorno["ZORVI_NUCLEO_URL"] = otro.url();
    const auto s = mundo.correr({"sincronizar"});
    EXPECT_EQ(s.salida, linea(static_cast<int>(esperados.size()), 0));
    EXPECT_EQ(documentos(otro.recibidas()), esperados);
  }
};

TEST_F(Sincronizar, EnviaCadaDocumentoMiembroAMiembro) {
  mundo.entorno["ZORVI_TENANT"] = "acme";
  const std::string completo =
      sembrar({{"datos", R"({"total": 11900, "proveedor": "Ñandú Ltda.", "montos": [1.5, 2]})"}, {"confianza", 1.0}});
  const std::string nulo = sembrar({{"tipo", nullptr},
                                    {"confianza", nullptr},
                                    {"resumen", nullptr},
                                    {"texto", nullptr},
                                    {"equipo", nullptr},
                                    {"datos", nullptr}});
  const std::string vacio = sembrar({{"datos", ""}});
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(3, 0));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.estado, 0);
  const auto r = nucleo.recibidas();
  ASSERT_EQ(r.size(), 3u);
  for (const auto& p : r) {
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.ruta, "/api/documentos");
    EXPECT_EQ(p.cabecera("Content-Type"), "application/json");
    EXPECT_EQ(p.cabecera("Authorization"), "Bearer tok-123");
  }
  EXPECT_EQ(r[0].cuerpo,
            "{\"tenant\": \"acme\", \"externoId\": \"" + completo +
                "\", \"tipo\": \"factura\", \"confianza\": 1.0, \"resumen\": \"Factura de Ferretería Sur\", "
                "\"texto\": \"FACTURA ELECTRÓNICA\\nTotal $11.900\", \"datos\": {\"total\": 11900, "
                "\"proveedor\": \"Ñandú Ltda.\", \"montos\": [1.5, 2]}, \"equipo\": \"pc-ana\", "
                "\"superficie\": \"escritorio\", \"creadoEn\": \"2025-03-07T14:05:01+00:00\"}");
  EXPECT_EQ(r[1].cuerpo, "{\"tenant\": \"acme\", \"externoId\": \"" + nulo +
                             "\", \"tipo\": null, \"confianza\": null, \"resumen\": null, \"texto\": null, "
                             "\"datos\": {}, \"equipo\": null, \"superficie\": \"escritorio\", "
                             "\"creadoEn\": \"2025-03-07T14:05:02+00:00\"}");
  EXPECT_EQ(util::leer_json(r[2].cuerpo)["datos"], Json::object());
  EXPECT_EQ(util::leer_json(r[2].cuerpo)["externoId"], vacio);
  EXPECT_EQ(estados(), (std::vector<int>{1, 1, 1}));
}

struct Caso {
  const char* nombre;
  std::vector<int> respuestas;  // one per request; the last one repeats
  int registros;
  std::vector<int> estados;
  int subidas;
  int enviados;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

struct Desenlaces : Sincronizar, ::testing::WithParamInterface<Caso> {};

TEST_P(Desenlaces, CadaEstadoDejaElRegistroYLaCorridaComoCorresponde) {
  const Caso& c = GetParam();
  const std::vector<std::string> uuids = sembrar_varios(c.registros);
  nucleo.responder_con([&c, n = std::make_shared<std::atomic<int>>(0)](const PeticionRecibida&) {
    const int i = (*n)++;
    return RespuestaFalsa{c.respuestas[std::min<std::size_t>(i, c.respuestas.size() - 1)]};
  });
  int pendientes = 0;
  std::vector<std::string> quedan;
  for (int i = 0; i < c.registros; ++i)
    if (c.estados[i] == 0) ++pendientes, quedan.push_back(uuids[i]);
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(c.subidas, pendientes));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(estados(), c.estados);
  EXPECT_EQ(documentos(nucleo.recibidas()), std::vector<std::string>(uuids.begin(), uuids.begin() + c.enviados));
  la_siguiente_corrida_envia(quedan);
}

INSTANTIATE_TEST_SUITE_P(Nucleo, Desenlaces,
                         ::testing::Values(Caso{"aceptado_rechazado_aceptado", {200, 422, 200}, 3, {1, 2, 1}, 2, 3},
                                           Caso{"error_del_servidor_detiene", {200, 503}, 3, {1, 0, 0}, 1, 2},
                                           Caso{"otro_exito_detiene", {201}, 3, {0, 0, 0}, 0, 1},
                                           Caso{"sin_contenido_detiene", {204}, 2, {0, 0}, 0, 1},
                                           Caso{"redireccion_detiene", {302}, 2, {0, 0}, 0, 1},
                                           Caso{"rechazos_siguen", {400, 410, 200}, 3, {2, 2, 1}, 1, 3},
                                           Caso{"token_revocado_no_rechaza", {200, 401}, 3, {1, 0, 0}, 1, 2},
                                           Caso{"prohibido_no_rechaza", {403}, 2, {0, 0}, 0, 1},
                                           Caso{"direccion_equivocada_no_rechaza", {404}, 2, {0, 0}, 0, 1},
                                           Caso{"proxy_no_rechaza", {407}, 2, {0, 0}, 0, 1},
                                           Caso{"espera_agotada_no_rechaza", {200, 408}, 2, {1, 0}, 1, 2},
                                           Caso{"limite_de_ritmo_no_rechaza", {429}, 2, {0, 0}, 0, 1}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Sincronizar, ElLoteTomaLosMasAntiguos) {
  // Stamped newest first, so only the local order can put them right.
  std::vector<std::string> uuids;
  for (int i = 0; i < 5; ++i)
    uuids.push_back(sembrar({{"creado_en", "2025-03-0" + std::to_string(9 - i) + "T10:00:00+00:00"}}));
  const auto s = mundo.correr({"sincronizar", "--lote", "2"});
  EXPECT_EQ(s.salida, linea(2, 3));
  EXPECT_EQ(documentos(nucleo.recibidas()), (std::vector<std::string>{uuids[0], uuids[1]}));
  EXPECT_EQ(estados(), (std::vector<int>{1, 1, 0, 0, 0}));
}

TEST_F(Sincronizar, SinPendientesNoHayPeticiones) {
  sembrar();
  prueba::sql(bd, "UPDATE captura SET sincronizado = 2");
  EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(0, 0));
  EXPECT_TRUE(nucleo.recibidas().empty());
  // Nothing configured at all and nothing pending is no error either.
  mundo.entorno.clear();
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(0, 0));
  EXPECT_EQ(s.estado, 0);
}

TEST_F(Sincronizar, ElIdentificadorDeLaSubidaAceptaPartesVacias) {
  const struct {
    std::optional<std::string> ajuste;
    std::optional<std::string> identificador;
  } casos[] = {
      {std::nullopt, std::nullopt},
      {"sin-dos-puntos", std::nullopt},
      {":", R"({"tipo": "", "valor": ""})"},
      {"telefono:", R"({"tipo": "telefono", "valor": ""})"},
      {" correo : ana@x.cl:2 ", R"({"tipo": "correo", "valor": "ana@x.cl:2"})"},
  };
  for (const auto& c : casos) {
    const std::string nombre = c.ajuste.value_or("(sin ajuste)");
    mundo.entorno.erase("ZORVI_IDENTIDAD");
    if (c.ajuste) mundo.entorno["ZORVI_IDENTIDAD"] = *c.ajuste;
    sembrar({{"datos", R"({"comentario": "ojo"})"}});
    const std::size_t antes = nucleo.recibidas().size();
    ASSERT_EQ(mundo.correr({"sincronizar"}).salida, linea(1, 0)) << nombre;
    const auto r = nucleo.recibidas();
    ASSERT_EQ(r.size(), antes + 2) << nombre;  // the document and its comment
    for (const auto& p : {r[antes], r[antes + 1]}) {
      const Json cuerpo = util::leer_json(p.cuerpo);
      if (c.identificador)
        EXPECT_EQ(util::json_linea(cuerpo.value("identificador", Json())), *c.identificador) << nombre << " " << p.ruta;
      else
        EXPECT_FALSE(cuerpo.contains("identificador")) << nombre << " " << p.ruta;
    }
    // The member closes the body, after creadoEn and after contenidoTipo.
    EXPECT_EQ(util::leer_json(r[antes].cuerpo).items().begin().key(), "tenant");
    EXPECT_EQ(std::prev(util::leer_json(r[antes].cuerpo).end()).key(), c.identificador ? "identificador" : "creadoEn");
  }
}

TEST_F(Sincronizar, LasBarrasFinalesDeLaDireccionNoCuentan) {
  for (const std::string sufijo : {"/", "//"}) {
    mundo.entorno["ZORVI_NUCLEO_URL"] = nucleo.url() + sufijo;
    sembrar({{"datos", R"({"comentario": "ojo"})"}});
    ASSERT_EQ(mundo.correr({"sincronizar"}).salida, linea(1, 0)) << sufijo;
  }
  for (const auto& p : nucleo.recibidas())
    EXPECT_TRUE(p.ruta == "/api/documentos" || p.ruta == "/api/ingesta") << p.ruta;
  EXPECT_EQ(nucleo.recibidas().size(), 4u);
}

// What the core received, in order: "documento UUID" or "ingesta CONTENT".
std::vector<std::string> orden_de(const std::vector<PeticionRecibida>& recibidas) {
  std::vector<std::string> orden;
  for (const auto& p : recibidas) {
    const Json cuerpo = util::leer_json(p.cuerpo);
    orden.push_back(p.ruta == "/api/ingesta" ? "ingesta " + cuerpo["contenido"].get<std::string>()
                                             : "documento " + cuerpo["externoId"].get<std::string>());
  }
  return orden;
}

TEST_F(Sincronizar, ElComentarioSigueASuDocumentoYNuncaSePierde) {
  const std::string a = sembrar({{"datos", R"({"total": 1, "comentario": "pagar el lunes"})"}});
  const std::string b = sembrar();
  const std::string c = sembrar({{"datos", R"({"comentario": ""})"}});
  const std::string d = sembrar({{"datos", R"({"comentario": "no llega"})"}});
  const std::string e =
      sembrar({{"tipo", "boleta"}, {"resumen", "Boleta de Café"}, {"datos", R"({"comentario": "ñam"})"}});
  // The core refuses d, and every comment fails: the documents still go, the comments wait in
  // order (the first one is tried again after the next document that brings one).
  nucleo.responder_con([d](const PeticionRecibida& p) {
    if (p.ruta == "/api/ingesta") return RespuestaFalsa{500};
    return RespuestaFalsa{util::leer_json(p.cuerpo)["externoId"] == d ? 422 : 200};
  });
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(4, 0));
  const std::string pagar = "ingesta pagar el lunes (sobre factura: Factura de Ferretería Sur)";
  const std::string nam = "ingesta ñam (sobre boleta: Boleta de Café)";
  EXPECT_EQ(orden_de(nucleo.recibidas()),
            (std::vector<std::string>{"documento " + a, pagar, "documento " + b, "documento " + c, "documento " + d,
                                      "documento " + e, pagar}));
  const auto ingesta = nucleo.recibidas()[1];
  EXPECT_EQ(ingesta.cuerpo,
            "{\"tenant\": \"malvio\", \"superficie\": \"escritorio\", \"agente\": \"secretaria\", "
            "\"contenido\": \"pagar el lunes (sobre factura: Factura de Ferretería Sur)\", "
            "\"contenidoTipo\": \"texto\"}");
  EXPECT_EQ(ingesta.cabecera("Authorization"), "Bearer tok-123");

  // The next run, with nothing pending, delivers both in order; the one after sends nothing.
  ServidorHttp otro;
  mundo.entorno["ZORVI_NUCLEO_URL"] = otro.url();
  EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(0, 0));
  EXPECT_EQ(orden_de(otro.recibidas()), (std::vector<std::string>{pagar, nam}));
  EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(0, 0));
  EXPECT_EQ(otro.recibidas().size(), 2u);
}

TEST_F(Sincronizar, UnComentarioRechazadoUnaVezLlegaUnaSolaVezDespuesDeSuDocumento) {
  const std::string a = sembrar({{"datos", R"({"comentario": "revisar"})"}});
  std::atomic<int> ingestas{0};
  nucleo.responder_con([&ingestas](const PeticionRecibida& p) {
    return RespuestaFalsa{p.ruta == "/api/ingesta" && ingestas++ == 0 ? 503 : 200};
  });
  EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(1, 0));
  EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(0, 0));
  EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(0, 0));
  const std::string revisar = "ingesta revisar (sobre factura: Factura de Ferretería Sur)";
  EXPECT_EQ(orden_de(nucleo.recibidas()), (std::vector<std::string>{"documento " + a, revisar, revisar}));
  EXPECT_EQ(prueba::sql(bd, "SELECT count(*) FROM comentario_pendiente"), (prueba::Filas{{"0"}}));
}

// Uploads running at the same time deliver each comment exactly once: whoever runs claims a
// queued comment before sending it. Documents may go twice under the same externoId.
TEST_F(Sincronizar, DosSubidasALaVezEntreganCadaComentarioUnaSolaVez) {
  std::string valores;
  constexpr int REGISTROS = 150;
  for (int i = 1; i <= REGISTROS; ++i) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "4a6c1f2e-0000-4000-8000-%012d", i);
    valores += std::string(valores.empty() ? "" : ", ") + "('" + uuid +
               "', '2025-03-07T14:05:00+00:00', 'factura', 'F', 'x', '{\"comentario\": \"nota " + std::to_string(i) +
               "\"}')";
  }
  prueba::sql(bd, "INSERT INTO captura (uuid, creado_en, tipo, resumen, texto, datos) VALUES " + valores);
  // A short wait on every answer keeps both runs in the middle of their work together.
  nucleo.responder_con([](const PeticionRecibida&) { return RespuestaFalsa{200, "", "application/json", {}, 1}; });
  std::vector<prueba::EnMarcha> corridas;
  for (int i = 0; i < 3; ++i) corridas.push_back(mundo.lanzar({"sincronizar", "--lote", "-1"}));
  for (auto& c : corridas) EXPECT_EQ(c.esperar(60).estado, 0);
  std::map<std::string, int> entregas;
  for (const auto& p : nucleo.recibidas())
    if (p.ruta == "/api/ingesta") ++entregas[util::leer_json(p.cuerpo)["contenido"].get<std::string>()];
  EXPECT_EQ(entregas.size(), static_cast<std::size_t>(REGISTROS));
  for (const auto& [contenido, veces] : entregas) EXPECT_EQ(veces, 1) << contenido;
  EXPECT_EQ(prueba::sql(bd, "SELECT count(*) FROM comentario_pendiente"), (prueba::Filas{{"0"}}));
  EXPECT_EQ(prueba::sql(bd, "SELECT count(*) FROM captura WHERE sincronizado = 1"),
            (prueba::Filas{{std::to_string(REGISTROS)}}));
}

// A claim held by a live upload keeps the queue waiting for it; one left by a killed process
// lapses, and its comment goes (once more at most: the core may have taken it before the kill).
TEST_F(Sincronizar, ElReclamoDeUnComentarioCaducaTrasUnaMuerte) {
  prueba::sql(bd,
              std::string(almacen::detalle::ESQUEMA_COMENTARIOS) +
                  "INSERT INTO comentario_pendiente (id, uuid, contenido) VALUES (1, 'u1', 'uno'), (2, 'u2', 'dos');");
  const struct {
    const char* hasta;
    std::vector<std::string> entregados;
  } casos[] = {{"CAST(strftime('%s', 'now') AS INTEGER) + 60", {}},
               {"CAST(strftime('%s', 'now') AS INTEGER) - 1", {"ingesta uno", "ingesta dos"}}};
  for (const auto& c : casos) {
    ServidorHttp otro;
    mundo.entorno["ZORVI_NUCLEO_URL"] = otro.url();
    prueba::sql(bd,
                std::string("INSERT OR REPLACE INTO comentario_en_entrega (id, hasta) VALUES (1, ") + c.hasta + ")");
    EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(0, 0));
    EXPECT_EQ(orden_de(otro.recibidas()), c.entregados);
  }
  EXPECT_EQ(
      prueba::sql(bd, "SELECT count(*) FROM comentario_pendiente UNION ALL SELECT count(*) FROM comentario_en_entrega"),
      (prueba::Filas{{"0"}, {"0"}}));
}

// Huge records cost memory for a few at a time, not for every record read ahead: the pages read
// from the archive and the bodies prepared ahead are bounded in bytes as well as in records.
TEST_F(Sincronizar, LosRegistrosEnormesNoSeJuntanEnMemoria) {
  constexpr int REGISTROS = 16;  // of 8 MB of text each
  prueba::sql(bd, "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(REGISTROS) +
                      ") INSERT INTO captura (uuid, creado_en, texto, datos) SELECT 'grande-' || i, "
                      "'2025-03-07T14:05:00+00:00', replace(hex(zeroblob(4000000)), '0', 'x'), '{}' FROM n");
  nucleo.responder_con([](const PeticionRecibida&) { return RespuestaFalsa{200, "", "application/json", {}, 40}; });
  auto corrida = mundo.lanzar({"sincronizar"});
  long long pico_kb = 0;
  const std::string estado = "/proc/" + std::to_string(corrida.pid) + "/status";
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limite) {
    const std::string texto = prueba::leer(estado);
    const auto i = texto.find("VmHWM:");
    if (i == std::string::npos) break;  // gone, or a zombie that no longer has its memory
    pico_kb = std::max(pico_kb, std::stoll(texto.substr(i + 6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto s = corrida.esperar(30);
  EXPECT_EQ(s.salida, linea(REGISTROS, 0));
  // A few records' worth (about 130 MB); every record read and prepared ahead would be twice that.
  EXPECT_LT(pico_kb, 180 * 1024) << "pico de " << pico_kb / 1024 << " MB";
}

// A record whose datos another program broke stays pending, named once per run; the others go.
TEST_F(Sincronizar, UnosDatosIlegiblesNoDetienenALosDemas) {
  const std::vector<std::string> uuids = {sembrar(), sembrar({{"datos", "{\"total\": 1"}}), sembrar()};
  for (int corrida = 0; corrida < 2; ++corrida) {
    const auto s = mundo.correr({"sincronizar"});
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.salida, linea(corrida == 0 ? 2 : 0, 1));
    EXPECT_EQ(s.error.rfind("Aviso: La captura " + uuids[1] + " tiene datos que no son JSON válido", 0), 0u) << s.error;
    EXPECT_EQ(std::count(s.error.begin(), s.error.end(), '\n'), 1) << s.error;
    EXPECT_NE(s.error.find("; queda pendiente.\n"), std::string::npos) << s.error;
  }
  EXPECT_EQ(documentos(nucleo.recibidas()), (std::vector<std::string>{uuids[0], uuids[2]}));
  EXPECT_EQ(estados(), (std::vector<int>{1, 0, 1}));
}

TEST_F(Sincronizar, UnaDireccionSinEsquemaEsUnErrorAntesDeEnviar) {
  sembrar();
  mundo.entorno["ZORVI_NUCLEO_URL"] = "127.0.0.1:" + std::to_string(nucleo.puerto());
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.salida, "");
  EXPECT_EQ(s.error.rfind("Error: ", 0), 0u);
  EXPECT_TRUE(nucleo.recibidas().empty());
  EXPECT_EQ(estados(), (std::vector<int>{0}));
}

TEST_F(Sincronizar, SinTokenTomaElCaminoDePostgres) {
  sembrar();
  mundo.entorno.erase("ZORVI_INGESTA_TOKEN");
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.error, "Error: Falta CAPTURA_DATABASE_URL. Mientras no esté, todo queda guardado en el buffer local.\n");
  EXPECT_EQ(s.estado, 1);
  EXPECT_TRUE(nucleo.recibidas().empty());
  EXPECT_EQ(estados(), (std::vector<int>{0}));
}

TEST_F(Sincronizar, UnCorteAMitadDelLoteNoPierdeNada) {
  const std::vector<std::string> uuids = sembrar_varios(5);
  NucleoCrudo crudo([](int n) { return n < 2 ? NucleoCrudo::Accion::responder : NucleoCrudo::Accion::cortar; });
  mundo.entorno["ZORVI_NUCLEO_URL"] = crudo.url();
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(2, 3));
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(estados(), (std::vector<int>{1, 1, 0, 0, 0}));
  la_siguiente_corrida_envia({uuids[2], uuids[3], uuids[4]});
}

TEST_F(Sincronizar, UnNucleoQueNoContestaDejaTodoPendiente) {
  // Closing right after accepting stands in for an answer later than the wait: no answer.
  const std::vector<std::string> uuids = sembrar_varios(2);
  NucleoCrudo crudo([](int) { return NucleoCrudo::Accion::responder; }, true);
  mundo.entorno["ZORVI_NUCLEO_URL"] = crudo.url();
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(0, 2));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.estado, 0);
  la_siguiente_corrida_envia(uuids);
}

// The marks are committed in groups: Ctrl+C keeps every one made; a SIGKILL may lose the last
// group's, never marks a record the core did not take, and the next run sends exactly the rest.
TEST_F(Sincronizar, UnProcesoDetenidoNoMarcaNadaQueElNucleoNoTomo) {
  const struct {
    int senal;
    int estado;
    std::string salida;
  } casos[] = {{SIGKILL, 128 + SIGKILL, ""}, {SIGINT, 0, "\nListo.\n"}};
  for (const auto& c : casos) {
    prueba::sql(bd, "DELETE FROM captura");
    const std::vector<std::string> uuids = sembrar_varios(5);
    NucleoCrudo crudo([](int n) { return n < 2 ? NucleoCrudo::Accion::responder : NucleoCrudo::Accion::retener; });
    mundo.entorno["ZORVI_NUCLEO_URL"] = crudo.url();
    auto corrida = mundo.lanzar({"sincronizar"});
    ASSERT_TRUE(crudo.esperar_peticiones(3)) << c.senal;
    corrida.senal(c.senal);
    const auto s = corrida.esperar(20);
    EXPECT_EQ(s.estado, c.estado) << c.senal;
    EXPECT_EQ(s.salida, c.salida) << c.senal;
    const std::vector<int> e = estados();
    const auto marcados = std::count(e.begin(), e.end(), 1);
    if (c.senal == SIGINT) {
      EXPECT_EQ(marcados, 2);
    }
    EXPECT_TRUE(marcados == 0 || marcados == 2) << c.senal;
    EXPECT_EQ(std::count(e.begin(), e.begin() + marcados, 1), marcados) << c.senal;
    la_siguiente_corrida_envia(std::vector<std::string>(uuids.begin() + marcados, uuids.end()));
  }
}

// Many records in one run: every one arrives once and in order, and all end marked.
TEST_F(Sincronizar, UnaCorridaLargaSubeTodoEnOrdenYLoMarca) {
  std::string valores;
  for (int i = 1; i <= 1200; ++i) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "4a6c1f2e-0000-4000-8000-%012d", i);
    valores += std::string(valores.empty() ? "" : ", ") + "('" + uuid + "', '2025-03-07T14:05:00+00:00', 'x', '{}')";
  }
  prueba::sql(bd, "INSERT INTO captura (uuid, creado_en, texto, datos) VALUES " + valores);
  const auto s = mundo.correr({"sincronizar", "--lote", "-1"});
  EXPECT_EQ(s.salida, linea(1200, 0));
  const auto ids = documentos(nucleo.recibidas());
  ASSERT_EQ(ids.size(), 1200u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1200u);
  EXPECT_EQ(prueba::sql(bd, "SELECT count(*) FROM captura WHERE sincronizado = 1"), (prueba::Filas{{"1200"}}));
}

// On a terminal a run that lasts shows its progress on standard error; elsewhere it shows none
// (every other test reads an empty standard error), and standard output is the same line.
TEST_F(Sincronizar, UnaCorridaLargaMuestraSuAvanceSoloEnUnaTerminal) {
  sembrar_varios(12);
  nucleo.responder_con([](const PeticionRecibida&) { return RespuestaFalsa{200, "", "application/json", {}, 60}; });
  const std::string orden = std::string(CAPTURA_BINARIO) + " sincronizar";
  mundo.binario = "/usr/bin/script";  // a pseudo-terminal for the agent's standard streams
  const auto s = mundo.correr({"-qec", orden, "/dev/null"});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_NE(s.salida.find("Subiendo capturas: "), std::string::npos) << s.salida;
  EXPECT_NE(s.salida.find(" de 12 ("), std::string::npos) << s.salida;
  EXPECT_NE(s.salida.find(" por segundo"), std::string::npos) << s.salida;
  EXPECT_NE(s.salida.find("Subidas 12 capturas. Quedan 0 pendientes."), std::string::npos) << s.salida;
}

}  // namespace
}  // namespace captura
