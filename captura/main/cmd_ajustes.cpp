// The ajustes command: every setting of the settings table with the value in effect and where it
// came from (the environment, a settings file, or its default), secrets hidden; JSON for programs.
#include "captura/config.h"
#include "captura/main.h"
#include "captura/util/json.h"
#include "captura/util/secretos.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <iostream>
#include <variant>

namespace captura::main {

namespace {

constexpr const char* OCULTO = "***";

struct EnUso {
  std::string clave;   // the environment key, as the person writes it
  util::Json valor;    // typed; null for an optional setting without a value
  std::string origen;  // "entorno", the settings file's path, or "por defecto"
};

// The key that gave the setting its value under its rule, if one did.
std::optional<std::string_view> clave_que_lo_dio(const config::Ajuste& a) {
  for (std::string_view clave : a.claves) {
    const auto v = util::variable(std::string(clave));
    if (v && (a.regla != config::Regla::no_vacio || !v->empty())) return clave;
  }
  return std::nullopt;
}

EnUso en_uso(const config::Ajuste& a) {
  EnUso e;
  e.clave = std::string(a.claves.front());
  std::visit(
      [&](auto* destino) {
        using T = std::remove_pointer_t<decltype(destino)>;
        if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          e.valor = *destino ? util::Json(**destino) : util::Json();
        } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
          e.valor = destino->string();
        } else {
          e.valor = *destino;
        }
      },
      a.destino);
  if (config::es_secreto(a) && !e.valor.is_null()) e.valor = OCULTO;
  if (e.valor.is_string()) e.valor = util::ocultar_secretos(e.valor.get<std::string>());
  const auto clave = clave_que_lo_dio(a);
  if (!clave) {
    e.origen = "por defecto";
  } else {
    const auto archivo = config::archivo_de(*clave);
    e.origen = archivo ? archivo->string() : "entorno";
    if (*clave != a.claves.front()) e.origen += " (" + std::string(*clave) + ")";
  }
  return e;
}

std::string legible(const util::Json& valor) {
  if (valor.is_null()) return "(sin valor)";
  if (valor.is_boolean()) return valor.get<bool>() ? "sí" : "no";
  if (valor.is_string()) return valor.get<std::string>().empty() ? "(vacío)" : valor.get<std::string>();
  return util::json_linea(valor);
}

}  // namespace

int cmd_ajustes(const Argumentos& a) {
  std::vector<EnUso> todos;
  std::size_t ancho = 0;
  for (const config::Ajuste& ajuste : config::ajustes()) {
    todos.push_back(en_uso(ajuste));
    ancho = std::max(ancho, todos.back().clave.size());
  }
  if (a.json) {
    util::Json filas = util::Json::array();
    for (const EnUso& e : todos) {
      util::Json fila = util::Json::object();
      fila["clave"] = e.clave;
      fila["valor"] = e.valor;
      fila["origen"] = e.origen;
      filas.push_back(std::move(fila));
    }
    std::cout << util::json_linea(filas) << "\n";
    return 0;
  }
  std::string salida;
  for (const EnUso& e : todos)
    salida += util::rellenar(e.clave, ancho) + "  " + legible(e.valor) + "  (" + e.origen + ")\n";
  std::cout << util::para_terminal(salida);
  return 0;
}

}  // namespace captura::main
