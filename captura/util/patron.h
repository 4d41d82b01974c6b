// Regular expressions with the text rules of the whole program, over PCRE2 (UTF mode, JIT):
// patterns are written with \d \w \s \b and "." as those rules define them, translated once.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct pcre2_real_code_8 pcre2_code_8;

namespace captura::util {

// In the pattern texts, outside and inside classes:
//   \d  a Unicode decimal digit (Nd), of any script;
//   \w  a letter (L*), a character with a numeric value (N*) or "_", never a combining mark;
//   \s  exactly the whitespace set of texto.h;
//   \b  a word character on one side only, the start or end of the text counting as non-word;
//   .   anything but U+000A.
// \D \W \S \B are their complements (outside classes only). Everything else is PCRE2 syntax.
std::string traducir_patron(std::string_view texto);
// A text to be matched literally: every ASCII character that is not a letter or digit escaped.
std::string escapar_patron(std::string_view texto);

// One match: the whole text matched and each capturing group (empty when the group did not
// take part), as views into the subject.
struct Coincidencia {
  std::string_view texto;
  std::size_t inicio = 0;  // byte offset of the match in the subject
  std::vector<std::string_view> grupos;
};

// A pattern compiled once, at its first use, and then only read: one object may serve several
// threads at once.
// At most 15 capturing groups.
// Subjects must be valid UTF-8 (util::reparar_utf8); an invalid one throws std::invalid_argument.
struct Patron {
  explicit Patron(std::string_view texto, bool sin_mayusculas = false);
  Patron(const Patron&) = delete;
  Patron& operator=(const Patron&) = delete;
  ~Patron();

  // The leftmost match that starts at byte `desde` or later (backtracking, leftmost-first).
  std::optional<Coincidencia> buscar(std::string_view sujeto, std::size_t desde = 0) const;
  bool hay(std::string_view sujeto) const { return buscar(sujeto).has_value(); }
  // Every non-overlapping match from left to right, each attempt starting where the previous
  // match ended; `cada` returns false to stop early.
  void recorrer(std::string_view sujeto, const std::function<bool(const Coincidencia&)>& cada) const;
  std::vector<Coincidencia> todas(std::string_view sujeto) const;
  // Find-all that yields groups: one text per match (its only group, or the whole match when the
  // pattern has none), for patterns with at most one group.
  std::vector<std::string_view> textos(std::string_view sujeto) const;
  // How many matches a find-all gives, counting no further than `tope`.
  std::size_t contar(std::string_view sujeto, std::size_t tope = static_cast<std::size_t>(-1)) const;

  const std::string& original() const { return original_; }
  int grupos() const;

 private:
  void compilar() const;
  bool emparejar(std::string_view sujeto, std::size_t desde, bool no_vacio, bool comprobar_utf,
                 Coincidencia& salida) const;

  std::string original_;
  bool sin_mayusculas_;
  // Filled once, at the first use, by compilar().
  mutable std::once_flag compilado_;
  mutable pcre2_code_8* codigo_ = nullptr;
  mutable int grupos_ = 0;
};

}  // namespace captura::util
