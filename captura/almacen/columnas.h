// The record's columns, written once: the local table's script, the local insert and the
// PostgreSQL road's column lists are built from this table when the program is compiled.
#pragma once

#include "captura/almacen.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace captura::almacen {

// What a column is to the roads: the local key, a value that guardar writes and the uploads send,
// or the sync state, which stays local.
enum class Papel { clave, dato, estado };

struct Columna {
  std::string_view nombre;
  std::string_view declaracion;  // in the local table; the state's default is added from Sincronia
  Papel papel;
};

// In table order, which is the order of the values that guardar binds and of COPY's fields.
inline constexpr Columna COLUMNAS[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT", Papel::clave},
    {"uuid", "TEXT UNIQUE NOT NULL", Papel::dato},
    {"creado_en", "TEXT NOT NULL", Papel::dato},
    {"equipo", "TEXT", Papel::dato},
    {"usuario", "TEXT", Papel::dato},
    {"app", "TEXT", Papel::dato},
    {"tipo", "TEXT", Papel::dato},
    {"confianza", "REAL", Papel::dato},
    {"resumen", "TEXT", Papel::dato},
    {"texto", "TEXT", Papel::dato},
    {"datos", "TEXT", Papel::dato},
    {"origen", "TEXT", Papel::dato},
    {"ruta_imagen", "TEXT", Papel::dato},
    {"sincronizado", "INTEGER NOT NULL", Papel::estado},
};

namespace columnas {

constexpr std::string numero(long long n) {
  if (n < 10) return std::string(1, static_cast<char>('0' + n));
  return numero(n / 10) + static_cast<char>('0' + n % 10);
}

constexpr std::string estado(Sincronia s) { return numero(static_cast<int>(s)); }

// The values' columns, comma-separated ("uuid, creado_en, ..."), each between `antes` and `despues`.
constexpr std::string lista(std::string_view antes = "", std::string_view despues = "") {
  std::string texto;
  for (const Columna& c : COLUMNAS) {
    if (c.papel != Papel::dato) continue;
    if (!texto.empty()) texto += ", ";
    texto += antes;
    texto += c.nombre;
    texto += despues;
  }
  return texto;
}

// A placeholder for each value's column: ?1, ?2, ...
constexpr std::string parametros() {
  std::string texto;
  long long n = 0;
  for (const Columna& c : COLUMNAS) {
    if (c.papel == Papel::dato) {
      texto += n == 0 ? "?" : ", ?";
      texto += numero(++n);
    }
  }
  return texto;
}

// The position of a value's column among the values (COPY's fields).
constexpr std::size_t posicion(std::string_view nombre) {
  std::size_t i = 0;
  for (const Columna& c : COLUMNAS) {
    if (c.papel != Papel::dato) continue;
    if (c.nombre == nombre) return i;
    ++i;
  }
  throw "no existe esa columna";  // a compile error, as the callers are constant
}

constexpr std::size_t cuantos_valores() {
  std::size_t n = 0;
  for (const Columna& c : COLUMNAS) n += c.papel == Papel::dato;
  return n;
}

// The local table's definition, one column a line.
constexpr std::string tabla_local() {
  std::string texto = "CREATE TABLE IF NOT EXISTS captura (\n";
  for (std::size_t i = 0; i < std::size(COLUMNAS); ++i) {
    texto += "  ";
    texto += COLUMNAS[i].nombre;
    texto += " ";
    texto += COLUMNAS[i].declaracion;
    if (COLUMNAS[i].papel == Papel::estado) texto += " DEFAULT " + estado(Sincronia::pendiente);
    texto += i + 1 < std::size(COLUMNAS) ? ",\n" : "\n";
  }
  return texto + ");\n";
}

// A text built by a constant function, kept as a constant with its NUL.
template <std::string (*Construir)()>
inline constexpr auto FIJO = [] {
  std::array<char, Construir().size() + 1> a{};
  const std::string s = Construir();
  for (std::size_t i = 0; i < s.size(); ++i) a[i] = s[i];
  return a;
}();

}  // namespace columnas

}  // namespace captura::almacen
