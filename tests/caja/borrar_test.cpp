// `borrar` through the built binary: a screen capture and an image-file capture removed with
// everything the archive keeps of them, the kept screenshot gone and the person's file left, an
// uploaded record said to live on in the core, and an unknown uuid that removes nothing.
#include "captura/util/json.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Filas;
using prueba::Mundo;
using prueba::sql;

constexpr const char* TEXTO =
    "FACTURA ELECTRONICA N° 4521\nR.U.T.: 76.123.456-0\nClave del banco: quilicura99\nTOTAL $ 1.487.500";

struct Borrar : ::testing::Test {
  Mundo m;
  fs::path tmp = m.raiz.ruta / "tmp", bd = m.datos / "memoria.db", imagen = m.raiz.ruta / "mia.png";

  Borrar() {
    fs::create_directories(tmp);
    m.entorno["TMPDIR"] = tmp.string();
    m.sin = {"DISPLAY", "WAYLAND_DISPLAY"};
    m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
    m.entorno["CAPTURA_GUARDAR_IMAGEN"] = "1";
    m.programa("grim", "printf 'PNG de la pantalla' > \"$1\"");
    prueba::escribir(m.raiz.ruta / "ocr.txt", TEXTO);
    m.programa("tesseract", "cat " + (m.raiz.ruta / "ocr.txt").string());
    prueba::escribir(imagen, "PNG mío");
  }

  std::string capturar(std::vector<std::string> args = {}) const {
    args.insert(args.begin(), {"capturar", "--json", "--sin-ia"});
    const auto s = m.correr(args);
    EXPECT_EQ(s.estado, 0) << s.error;
    return util::leer_json(s.salida)["uuid"].get<std::string>();
  }

  // What the archive still knows of the records: rows, counts, RUTs, queued comments, and the
  // answers of both search indexes.
  Filas rastros() const {
    return sql(
        bd,
        "SELECT (SELECT count(*) FROM captura), (SELECT coalesce(sum(cuenta), 0) FROM captura_cuenta), "
        "(SELECT count(*) FROM captura_rut), (SELECT count(*) FROM comentario_pendiente), "
        "(SELECT count(*) FROM captura_fts WHERE captura_fts MATCH 'quilicura99'), "
        "(SELECT count(*) FROM captura_trigramas WHERE captura_trigramas MATCH '\"qui\" AND \"ura\" AND \"a99\"')");
  }
};

TEST_F(Borrar, QuitaLaCapturaConTodoLoQueElArchivoGuardaDeEllaYLaCopiaDeLaPantalla) {
  const std::string pantalla = capturar(), archivo = capturar({"--imagen", imagen.string()}), otra = capturar();
  const auto copia = sql(bd, "SELECT ruta_imagen FROM captura WHERE uuid = '" + pantalla + "'").at(0).at(0).value();
  ASSERT_TRUE(fs::exists(copia));
  sql(bd, "INSERT INTO comentario_pendiente (uuid, contenido) VALUES ('" + pantalla + "', 'nota')");
  sql(bd, "UPDATE captura SET sincronizado = 1 WHERE uuid = '" + archivo + "'");
  ASSERT_EQ(rastros(), (Filas{{"3", "3", "3", "1", "3", "3"}}));

  const auto s = m.correr({"borrar", pantalla, archivo, pantalla});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.salida, "Borrada: " + pantalla + "\nBorrada: " + archivo +
                          " (solo en este computador: ya se había subido y el núcleo guarda su copia)\n");
  EXPECT_EQ(rastros(), (Filas{{"1", "1", "1", "0", "1", "1"}}));
  EXPECT_FALSE(fs::exists(copia));
  EXPECT_TRUE(fs::exists(imagen));  // the person's own file is never ours to remove
  // The word index is whole after its entries went: what is left is still found, and checks out.
  sql(bd, "INSERT INTO captura_fts (captura_fts) VALUES ('integrity-check')");
  const auto lista = m.correr({"buscar", "quilicura99", "--json"});
  ASSERT_EQ(lista.estado, 0) << lista.error;
  const util::Json filas = util::leer_json(lista.salida);
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0]["uuid"], otra);
  EXPECT_EQ(m.correr({"buscar", "76123456-0", "--json"}).salida, lista.salida);
  EXPECT_NE(m.correr({"ultimas"}).salida.find("        uuid " + otra + "\n"), std::string::npos);
}

TEST_F(Borrar, UnUuidQueNoExisteNoBorraNada) {
  const std::string uuid = capturar();
  const auto antes = rastros();
  const auto s = m.correr({"borrar", uuid, "no-es-un-uuid"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.salida, "");
  EXPECT_EQ(s.error, "Error: No hay ninguna captura con el uuid no-es-un-uuid; no se borró nada.\n");
  EXPECT_EQ(rastros(), antes);
  EXPECT_EQ(m.correr({"borrar"}).estado, 2);  // at least one uuid
}

}  // namespace
}  // namespace captura
