// The one JSON writer of the program: results travel as insertion-ordered JSON objects and leave
// as one line with ", " and ": ", as the indented form of the OCR trial, or all-ASCII.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace captura::util {

using Json = nlohmann::ordered_json;

// One line, ", " between items and ": " after keys, non-ASCII characters as themselves,
// reals in the shortest form that reads back the same, with ".0" when whole.
std::string json_linea(const Json& valor);
// Two blanks per level, one item per line, "," ending every item but the last.
std::string json_indentado(const Json& valor);
// As json_linea, but every non-ASCII character written as a \uXXXX escape.
std::string json_ascii(const Json& valor);
// A real number as the writer shows it: 1.0, 0.42, 1e+16, 1e-05. Non-finite values are null.
std::string numero_real(double valor);

// Parses JSON text keeping the order of the keys; throws with the reader's message.
Json leer_json(std::string_view texto);

}  // namespace captura::util
