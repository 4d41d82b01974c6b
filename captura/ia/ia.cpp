// The paid AI classification: whether it may run now, the request with its instructions and
// schema, the booking of every answered call, and the reading of the model's JSON answer.
#include "captura/ia.h"

#include "captura/almacen.h"
#include "captura/clasificador.h"
#include "captura/config.h"
#include "captura/util/http.h"
#include "captura/util/texto.h"

#include <limits>
#include <string>

namespace captura::ia {

using util::Json;

const std::string_view INSTRUCCIONES =
    "Eres el clasificador de una secretaria virtual chilena. Recibes el texto que un OCR extrajo de una "
    "captura de pantalla y devuelves qué es y qué datos tiene. No inventes nada: si un dato no aparece en el "
    "texto, va en null. Los montos van como número entero en pesos, sin puntos ni símbolo. El RUT va "
    "normalizado como 12345678-9. Las fechas van como AAAA-MM-DD. El resumen es una sola línea de máximo 25 "
    "palabras que diga qué es y de quién.";

namespace {

Json _anulable(const char* tipo) {
  return Json{{"anyOf", Json::array({Json{{"type", tipo}}, Json{{"type", "null"}}})}};
}

Json _esquema() {
  Json tipos = Json::array();
  for (const char* t : clasificador::TIPOS) tipos.push_back(t);
  Json propiedades = Json::object();
  propiedades["tipo"] = Json{{"type", "string"}, {"enum", tipos}};
  propiedades["resumen"] = Json{{"type", "string"}};
  propiedades["proveedor"] = _anulable("string");
  propiedades["rut"] = _anulable("string");
  propiedades["folio"] = _anulable("string");
  propiedades["fecha"] = _anulable("string");
  propiedades["total"] = _anulable("integer");
  propiedades["moneda"] = _anulable("string");
  propiedades["pendiente"] = _anulable("string");
  Json requeridos = Json::array();
  for (const auto& [nombre, _] : propiedades.items()) requeridos.push_back(nombre);
  Json e = Json::object();
  e["type"] = "object";
  e["properties"] = std::move(propiedades);
  e["required"] = std::move(requeridos);
  e["additionalProperties"] = false;
  return e;
}

constexpr std::string_view PREFIJO = "Texto extraído de la captura:\n\n";

// A token count as the service reports it: a whole number that fits and is not negative, since
// a negative one would take money off the day's total and lift the cap.
long long _tokens(const Json& uso, const char* clave) {
  const auto it = uso.find(clave);
  if (it == uso.end() || !it->is_number_integer() ||
      (it->is_number_unsigned() &&
       it->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) ||
      it->get<long long>() < 0)
    throw std::runtime_error("La respuesta del servicio de IA no trae el consumo de tokens (" + std::string(clave) +
                             "); no se pudo anotar el gasto.");
  return it->get<long long>();
}

}  // namespace

const Json ESQUEMA = _esquema();

bool disponible() {
  if (!config::IA_HABILITADA) return false;
  if (!util::http_disponible()) return false;
  return almacen::hay_presupuesto();
}

std::optional<Json> clasificar(std::string_view texto) {
  if (!config::IA_HABILITADA)
    throw IAApagada(
        "La IA está apagada. Enciéndela con CAPTURA_IA_HABILITADA=1 en el .env solo cuando quieras gastar "
        "créditos de verdad.");
  if (!almacen::hay_presupuesto()) {
    const double gastado = almacen::gasto_del_dia().clp;
    throw SinPresupuesto("Se llegó al tope diario: $" + util::formatear_pesos(gastado, 0) + " de $" +
                         util::formatear_pesos(config::TOPE_DIARIO_CLP, 0) + ". Se reanuda mañana.");
  }

  Json parametros = Json::object();
  parametros["model"] = config::IA_MODELO;
  parametros["max_tokens"] = config::IA_MAX_TOKENS;
  parametros["system"] = INSTRUCCIONES;
  parametros["output_config"] = Json{{"format", Json{{"type", "json_schema"}, {"schema", ESQUEMA}}}};
  const std::string contenido = std::string(PREFIJO) + util::cortar_caracteres(texto, config::IA_MAX_CARACTERES);
  parametros["messages"] = Json::array({Json{{"role", "user"}, {"content", contenido}}});

  const Json respuesta = detalle::_crear_mensaje(parametros);

  // Booked before anything else of the reply is read: refusals and unreadable answers are paid too.
  const Json uso = respuesta.contains("usage") && respuesta["usage"].is_object() ? respuesta["usage"] : Json::object();
  const long long entrada = _tokens(uso, "input_tokens");
  const long long salida = _tokens(uso, "output_tokens");
  almacen::registrar_gasto(entrada, salida);

  const auto motivo = respuesta.find("stop_reason");
  if (motivo != respuesta.end() && *motivo == "refusal") return std::nullopt;

  const auto bloques = respuesta.find("content");
  if (bloques == respuesta.end() || !bloques->is_array()) return std::nullopt;
  for (const Json& bloque : *bloques) {
    if (!bloque.is_object() || bloque.value("type", Json()) != "text") continue;
    const auto texto_bloque = bloque.find("text");
    if (texto_bloque == bloque.end() || !texto_bloque->is_string()) return std::nullopt;
    try {
      Json valor = util::leer_json(texto_bloque->get<std::string>());
      // The capture flow merges the answer's keys; anything but an object is as unreadable as bad JSON.
      if (!valor.is_object()) return std::nullopt;
      return valor;
    } catch (const std::exception&) {
      return std::nullopt;  // cut off by max_tokens, or not JSON at all
    }
  }
  return std::nullopt;
}

}  // namespace captura::ia
