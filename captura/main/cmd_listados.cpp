// The commands that show capture records: `buscar` over everything captured and `ultimas` for
// the latest ones, as text for a person or as dashboard rows for the desktop application.
#include "captura/main.h"

#include "captura/almacen.h"
#include "captura/clasificador.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <iostream>
#include <string>

namespace captura::main {

namespace {

// A value as the text forms show it: text as it is, null as nothing, any other value as its JSON.
std::string texto_o_json(const util::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.is_null() ? "" : util::json_linea(v);
}

std::string tipo_legible(const util::Json& v) { return v.is_null() ? detalle::SIN_TIPO : texto_o_json(v); }

// "[2025-03-07T14:05] ": the stored UTC moment to the minute.
std::string encabezado(const almacen::Registro& r) {
  return "[" + util::cortar_caracteres(texto_o_json(r.value("creado_en", util::Json())), 16) + "] ";
}

// The line under a search result when the record has a total worth showing.
std::optional<std::string> linea_total(const util::Json& datos) {
  if (!datos.is_object() || !datos.contains("total")) return std::nullopt;
  const util::Json& total = datos["total"];
  std::optional<double> monto;
  if (total.is_number()) monto = total.get<double>();
  if (total.is_boolean()) monto = total.get<bool>() ? 1.0 : 0.0;
  if (total.is_string()) {
    if (total.get_ref<const std::string&>().empty()) return std::nullopt;
    monto = util::leer_real(total.get_ref<const std::string&>());
    // A text that is not a number is still what the record says the total is.
    if (!monto) return "        total $" + total.get<std::string>();
  }
  if (!monto || *monto == 0) return std::nullopt;
  return "        total $" + util::formatear_pesos(*monto, 0);
}

// The line under every row of the text forms: the uuid that `borrar` takes.
std::string linea_uuid(const almacen::Registro& r) {
  return "        uuid " + texto_o_json(r.value("uuid", util::Json())) + "\n";
}

std::string _como_json(const std::vector<almacen::Registro>& registros) {
  util::Json filas = util::Json::array();
  for (const almacen::Registro& r : registros) {
    const util::Json vacio;
    const util::Json& confianza = r.value("confianza", vacio);
    util::Json fila = util::Json::object();
    fila["uuid"] = r.value("uuid", vacio);
    fila["creadoEn"] = r.value("creado_en", vacio);
    fila["tipo"] = r.value("tipo", vacio);
    fila["resumen"] = texto_o_json(r.value("resumen", vacio));
    // A stored 0.0 goes out as the whole number 0, as the dashboard has always read it.
    fila["confianza"] = confianza.is_null() || (confianza.is_number() && confianza.get<double>() == 0) ? util::Json(0)
                                                                                                       : confianza;
    fila["datos"] = almacen::datos_para_mostrar(r);
    fila["rutaImagen"] = texto_o_json(r.value("ruta_imagen", vacio));
    fila["app"] = texto_o_json(r.value("app", vacio));
    fila["sincronizado"] = r.value("sincronizado", vacio);
    filas.push_back(std::move(fila));
  }
  return util::json_linea(filas);
}

}  // namespace

int cmd_buscar(const Argumentos& a) {
  // A RUT is found in whichever form the person writes it, in the text and in what was extracted.
  const auto registros = almacen::buscar(a.consulta, a.limite, clasificador::rut_buscado(a.consulta));
  // Everything is written at the end, so a record that cannot be read leaves no half listing.
  std::string salida;
  if (a.json) {
    salida = _como_json(registros) + "\n";
  } else if (registros.empty()) {
    salida = "Sin resultados para: " + a.consulta + "\n";
  } else {
    for (const almacen::Registro& r : registros) {
      salida += encabezado(r) + tipo_legible(r.value("tipo", util::Json())) + "  " +
                texto_o_json(r.value("resumen", util::Json())) + "\n";
      if (auto total = linea_total(almacen::datos_para_mostrar(r))) salida += *total + "\n";
      salida += linea_uuid(r);
    }
  }
  std::cout << (a.json ? salida : util::para_terminal(salida));
  return 0;
}

int cmd_ultimas(const Argumentos& a) {
  const auto registros = almacen::ultimas(a.limite);
  std::string salida;
  if (a.json) {
    salida = _como_json(registros) + "\n";
  } else {
    for (const almacen::Registro& r : registros) {
      const std::string tipo = util::rellenar(tipo_legible(r.value("tipo", util::Json())), 14);
      salida += encabezado(r) + tipo + " " + texto_o_json(r.value("resumen", util::Json())) + "\n" + linea_uuid(r);
    }
  }
  std::cout << (a.json ? salida : util::para_terminal(salida));
  return 0;
}

}  // namespace captura::main
