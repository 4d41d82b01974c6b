// Test support: an archive file read and written apart from the agent's own SQLite layer, to plant
// fixture records and to check what was really stored.
#pragma once

#include "captura/util/json.h"

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace captura::prueba {

using Valor = std::optional<std::string>;  // every value as SQLite's text form; nothing for NULL
using Filas = std::vector<std::vector<Valor>>;

// Runs a script of one or more statements and gives the rows of every statement with results.
inline Filas sql(const std::filesystem::path& bd, const std::string& script) {
  sqlite3* db = nullptr;
  if (sqlite3_open(bd.string().c_str(), &db) != SQLITE_OK) {
    const std::string m = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error("no se abre " + bd.string() + ": " + m);
  }
  sqlite3_busy_timeout(db, 5000);
  Filas filas;
  char* error = nullptr;
  const int r = sqlite3_exec(
      db, script.c_str(),
      [](void* f, int n, char** valores, char**) {
        std::vector<Valor> fila;
        for (int i = 0; i < n; ++i) fila.push_back(valores[i] ? Valor(valores[i]) : std::nullopt);
        static_cast<Filas*>(f)->push_back(std::move(fila));
        return 0;
      },
      &filas, &error);
  const std::string mensaje = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (r != SQLITE_OK) throw std::runtime_error("sql: " + mensaje + " en: " + script);
  return filas;
}

// The single value of a query of one row and one column.
inline Valor valor(const std::filesystem::path& bd, const std::string& consulta) {
  const Filas f = sql(bd, consulta);
  if (f.size() != 1 || f[0].size() != 1) throw std::runtime_error("se esperaba un valor: " + consulta);
  return f[0][0];
}

// A value as an SQL literal: NULL, a number, or a quoted text.
inline std::string literal(const util::Json& v) {
  if (v.is_null()) return "NULL";
  if (v.is_number()) return util::json_linea(v);
  std::string s = "'";
  for (char c : v.get<std::string>()) s += c == '\'' ? std::string("''") : std::string(1, c);
  return s + "'";
}

// The INSERT of one pending invoice record as the agent stores it, with these columns changed
// (`uuid` among them, since each record needs its own).
inline std::string insercion_pendiente(const util::Json& cambios) {
  util::Json r = {{"uuid", nullptr},
                  {"creado_en", "2025-03-07T14:05:09+00:00"},
                  {"equipo", "pc-ana"},
                  {"usuario", "ana"},
                  {"app", "Firefox"},
                  {"tipo", "factura"},
                  {"confianza", 0.85},
                  {"resumen", "Factura de Ferretería Sur"},
                  {"texto", "FACTURA ELECTRÓNICA\nTotal $11.900"},
                  {"datos", R"({"total": 11900, "rut": "76.123.456-0"})"},
                  {"origen", "reglas"},
                  {"ruta_imagen", nullptr}};
  r.update(cambios);
  std::string columnas, valores;
  for (const auto& [k, v] : r.items()) {
    columnas += (columnas.empty() ? "" : ", ") + k;
    valores += (valores.empty() ? "" : ", ") + literal(v);
  }
  return "INSERT INTO captura (" + columnas + ") VALUES (" + valores + ");";
}

}  // namespace captura::prueba
