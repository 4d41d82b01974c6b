// The command-line parser in-process: the values each accepted command line gives, and the
// dash rule for private text on standard input.
#include "captura/main.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace captura::main {
namespace {

// Each command line goes through a freshly built parser here, and the tests check either the
// fields of the returned `Argumentos` or the `estado` carried by the `FinDelParser` exception that
// ends parsing early: 2 for a refused line, 0 for help. The dash rule is tested apart, by putting
// a pipe in place of descriptor 0. That descriptor belongs to the whole process, so it is restored
// before the result is compared.
Argumentos analizar_linea(const std::vector<std::string>& args) { return analizar(construir_parser(), args); }

TEST(Parser, ValoresQueEsperaUnaPersona) {
  auto a = analizar_linea({"buscar", "--lim", "5", "hola"});
  EXPECT_EQ(a.comando, "buscar");
  EXPECT_EQ(a.limite, 5);
  EXPECT_EQ(a.consulta, "hola");
  EXPECT_FALSE(a.json);
  // A negative number is taken as a value both joined with "=" and as its own word, while "-hola"
  // needs "--" before it.
  EXPECT_EQ(analizar_linea({"buscar", "--limite=-3", "hola"}).limite, -3);
  EXPECT_EQ(analizar_linea({"buscar", "--limite", "-3", "hola"}).limite, -3);
  // A repeated option keeps its last value.
  EXPECT_EQ(analizar_linea({"buscar", "--limite", "1", "--limite", "2", "hola"}).limite, 2);
  EXPECT_EQ(analizar_linea({"buscar", "hola", "--json"}).limite, 20);
  EXPECT_TRUE(analizar_linea({"buscar", "--js", "hola"}).json);
  EXPECT_EQ(analizar_linea({"buscar", "--", "-hola"}).consulta, "-hola");
  EXPECT_EQ(analizar_linea({"ultimas"}).limite, 10);
  EXPECT_EQ(analizar_linea({"sincronizar"}).lote, 200);
  EXPECT_EQ(analizar_linea({"sincronizar", "--lote", "+7"}).lote, 7);

  auto c = analizar_linea({"capturar", "--com", "-", "--sin-ia", "--imagen=x.png"});
  EXPECT_EQ(c.comentario, "-");
  EXPECT_TRUE(c.sin_ia);
  EXPECT_EQ(c.imagen, "x.png");
  // An option left out stays without value, distinct from "--comentario=", which gives an empty
  // text.
  EXPECT_FALSE(analizar_linea({"capturar"}).comentario.has_value());
  EXPECT_EQ(analizar_linea({"capturar", "--comentario", " - "}).comentario, " - ");
  EXPECT_EQ(analizar_linea({"capturar", "--comentario="}).comentario, "");

  EXPECT_EQ(analizar_linea({"decir", "-"}).texto, "-");
  EXPECT_EQ(analizar_linea({"ocr", "a.png", "--json"}).imagen, "a.png");
  EXPECT_TRUE(analizar_linea({"estado", "--json"}).json);
  EXPECT_EQ(analizar_linea({"estado"}).manejador, &cmd_estado);
}

TEST(Parser, RechazosTerminanConEstadoDos) {
  // "captura" is refused although it begins "capturar": options may be shortened, as "--js" is,
  // but commands may not.
  const std::vector<std::vector<std::string>> malas = {
      {},
      {"--json", "estado"},
      {"nada"},
      {"captura"},
      {"buscar"},
      {"buscar", "--nada", "x"},
      {"buscar", "--limite", "x", "hola"},
      {"buscar", "--limite", "1.5", "hola"},
      {"buscar", "-hola"},
      {"buscar", "a", "b"},
      {"capturar", "--imagen"},
      {"capturar", "--imagen", "--json"},
      {"capturar", "--json=1"},
      {"ultimas", "--limite"},
      {"estado", "extra"},
      {"demonio", "-x"},
  };
  // One capture spans the whole loop, so the searches below need just one case to have printed
  // each text.
  testing::internal::CaptureStderr();
  for (const auto& args : malas) {
    try {
      analizar_linea(args);
      ADD_FAILURE() << "aceptó: " << testing::PrintToString(args);
    } catch (const FinDelParser& fin) {
      EXPECT_EQ(fin.estado, 2) << testing::PrintToString(args);
    }
  }
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("uso: captura"), std::string::npos);
  EXPECT_NE(error.find("captura buscar: error: "), std::string::npos);
}

TEST(Parser, LaAyudaGanaAunqueOtroArgumentoSeaMalo) {
  testing::internal::CaptureStdout();
  // "--limite x" alone ends with 2, yet a later "--help" turns it into 0.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"--he"}, {"buscar", "--limite", "x", "--help"}, {"ocr", "-h"}}) {
    try {
      analizar_linea(args);
      ADD_FAILURE();
    } catch (const FinDelParser& fin) {
      EXPECT_EQ(fin.estado, 0);
    }
  }
  testing::internal::GetCapturedStdout();
}

// Runs the dash rule with `entrada` on standard input.
std::optional<std::string> con_entrada(const std::string& entrada, const std::optional<std::string>& valor) {
  int tubo[2];
  EXPECT_EQ(pipe(tubo), 0);
  const int copia = dup(0);
  dup2(tubo[0], 0);
  close(tubo[0]);
  // Nothing reads yet, so `entrada` must fit in the pipe's buffer or this write blocks.
  EXPECT_EQ(write(tubo[1], entrada.data(), entrada.size()), static_cast<ssize_t>(entrada.size()));
  // With the last write end closed, a reader reaches end of file instead of waiting.
  close(tubo[1]);
  auto r = detalle::_texto_o_entrada(valor);
  // This also closes the pipe's read end, which descriptor 0 was holding.
  dup2(copia, 0);
  close(copia);
  return r;
}

TEST(Parser, ReglaDelGuion) {
  EXPECT_EQ(con_entrada("hola\ncon ñ\n", "-"), "hola\ncon ñ\n");  // whole, untrimmed
  EXPECT_EQ(con_entrada("", "-"), "");
  EXPECT_EQ(con_entrada("no se lee", " - "), " - ");
  EXPECT_EQ(con_entrada("no se lee", std::nullopt), std::nullopt);
  // The byte 0xFF is never valid UTF-8 and comes back as U+FFFD.
  EXPECT_EQ(con_entrada("x\xFFy", "-"), "x\uFFFDy");
}

}  // namespace
}  // namespace captura::main
