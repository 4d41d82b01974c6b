// Regular expressions over PCRE2 with the program's own classes (see patron.h): the translation
// of the pattern texts, compilation with JIT, and matching safe for several threads.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "captura/util/patron.h"

#include "captura/util/texto.h"

#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

namespace captura::util {

namespace {

// Spelled out rather than PCRE2's own \d \w \s \b, whose sets differ from ours and between
// PCRE2 releases (its \s misses U+001C..001F, newer releases widen \w to combining marks).
constexpr std::string_view DIGITO = "\\p{Nd}";
constexpr std::string_view PALABRA_ITEMS = "\\p{L}\\p{N}_";
constexpr std::string_view ESPACIO_ITEMS =
    "\\x{09}-\\x{0d}\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";

std::string clase(std::string_view items, bool negada) {
  return std::string(negada ? "[^" : "[") + std::string(items) + "]";
}

std::string frontera(bool negada) {
  const std::string w = clase(PALABRA_ITEMS, false);
  if (negada) return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

// Per thread: the match context with a JIT stack big enough for long repeated groups, and no
// match limits (every pattern of the program runs in linear time).
struct ContextoHilo {
  pcre2_match_context* contexto = nullptr;
  pcre2_jit_stack* pila = nullptr;
  ContextoHilo() {
    contexto = pcre2_match_context_create(nullptr);
    if (!contexto) throw std::bad_alloc();
    pila = pcre2_jit_stack_create(32 * 1024, 512 * 1024 * 1024, nullptr);
    if (pila) pcre2_jit_stack_assign(contexto, nullptr, pila);
    pcre2_set_match_limit(contexto, UINT32_MAX);
    pcre2_set_depth_limit(contexto, UINT32_MAX);
    pcre2_set_heap_limit(contexto, UINT32_MAX);
  }
  ~ContextoHilo() {
    pcre2_match_context_free(contexto);
    if (pila) pcre2_jit_stack_free(pila);
  }
  ContextoHilo(const ContextoHilo&) = delete;
  ContextoHilo& operator=(const ContextoHilo&) = delete;
};

pcre2_match_context* contexto_del_hilo() {
  thread_local ContextoHilo hilo;
  return hilo.contexto;
}

// One match block per thread, big enough for every pattern of the program; a match copies its
// offsets out at once, so a search started from inside a find-all's callback may reuse it.
constexpr uint32_t PARES = 16;

pcre2_match_data* datos_del_hilo() {
  struct Datos {
    pcre2_match_data* d = pcre2_match_data_create(PARES, nullptr);
    ~Datos() { pcre2_match_data_free(d); }
  };
  thread_local Datos datos;
  if (!datos.d) throw std::bad_alloc();
  return datos.d;
}

std::string mensaje_pcre2(int codigo) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(codigo, buffer, sizeof buffer) < 0) return "error " + std::to_string(codigo);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

std::string traducir_patron(std::string_view t) {
  std::string salida;
  bool en_clase = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\\') {
      if (i + 1 >= t.size()) throw std::invalid_argument("patrón que termina en \\");
      const char e = t[++i];
      if (en_clase) {
        switch (e) {
          case 'd':
            salida += DIGITO;
            break;
          case 'w':
            salida += PALABRA_ITEMS;
            break;
          case 's':
            salida += ESPACIO_ITEMS;
            break;
          case 'b':
            salida += "\\x{08}";
            break;  // inside a class it is the backspace
          case 'D':
          case 'W':
          case 'S':
            throw std::invalid_argument("clase negada dentro de [...] sin soporte");
          default:
            salida += '\\';
            salida += e;
        }
      } else {
        switch (e) {
          case 'd':
            salida += DIGITO;
            break;
          case 'D':
            salida += "\\P{Nd}";
            break;
          case 'w':
            salida += clase(PALABRA_ITEMS, false);
            break;
          case 'W':
            salida += clase(PALABRA_ITEMS, true);
            break;
          case 's':
            salida += clase(ESPACIO_ITEMS, false);
            break;
          case 'S':
            salida += clase(ESPACIO_ITEMS, true);
            break;
          case 'b':
            salida += frontera(false);
            break;
          case 'B':
            salida += frontera(true);
            break;
          case 'Z':
            salida += "\\z";
            break;  // the very end, not before a final line feed
          default:
            salida += '\\';
            salida += e;
        }
      }
      continue;
    }
    if (en_clase) {
      if (c == ']') en_clase = false;
      if (c == '[') {
        salida += "\\[";  // a literal, never the start of a POSIX class
        continue;
      }
      salida += c;
      continue;
    }
    if (c == '[') {
      en_clase = true;
      salida += c;
      if (i + 1 < t.size() && t[i + 1] == '^') salida += t[++i];
      if (i + 1 < t.size() && t[i + 1] == ']') {  // a "]" right at the start is a literal
        salida += "\\]";
        ++i;
      }
      continue;
    }
    if (c == '.') {
      salida += "[^\\n]";
      continue;
    }
    salida += c;
  }
  if (en_clase) throw std::invalid_argument("clase sin cerrar en el patrón");
  return salida;
}

std::string escapar_patron(std::string_view texto) {
  std::string salida;
  for (char c : texto) {
    const auto u = static_cast<unsigned char>(c);
    const bool alfanumerico = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u < 0x80 && !alfanumerico) salida += '\\';
    salida += c;
  }
  return salida;
}

Patron::Patron(std::string_view texto, bool sin_mayusculas) : original_(texto), sin_mayusculas_(sin_mayusculas) {}

// Compiling at the first use rather than at start-up spares the commands that never match
// anything (listings, status) the JIT compilation of every pattern.
void Patron::compilar() const {
  std::call_once(compilado_, [this] {
    const std::string traducido = traducir_patron(original_);
    int error = 0;
    PCRE2_SIZE desplazamiento = 0;
    const uint32_t opciones = PCRE2_UTF | (sin_mayusculas_ ? PCRE2_CASELESS : 0u);
    pcre2_code* codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(traducido.data()), traducido.size(), opciones,
                                       &error, &desplazamiento, nullptr);
    if (!codigo)
      throw std::invalid_argument("patrón inválido «" + original_ + "»: " + mensaje_pcre2(error) + " (posición " +
                                  std::to_string(desplazamiento) + " de «" + traducido + "»)");
    // Without JIT (a system that forbids executable memory) the interpreter gives the same matches.
    pcre2_jit_compile(codigo, PCRE2_JIT_COMPLETE);
    uint32_t n = 0;
    pcre2_pattern_info(codigo, PCRE2_INFO_CAPTURECOUNT, &n);
    if (n + 1 > PARES) {
      pcre2_code_free(codigo);
      throw std::invalid_argument("demasiados grupos en el patrón «" + original_ + "»");
    }
    grupos_ = static_cast<int>(n);
    codigo_ = codigo;
  });
}

int Patron::grupos() const {
  compilar();
  return grupos_;
}

Patron::~Patron() {
  if (codigo_) pcre2_code_free(codigo_);
}

bool Patron::emparejar(std::string_view sujeto, std::size_t desde, bool no_vacio, bool comprobar_utf,
                       Coincidencia& salida) const {
  compilar();
  pcre2_match_data* md = datos_del_hilo();
  // Checked once per search, so that PCRE2 never checks it again at each attempt of a find-all.
  if (comprobar_utf && !es_utf8_valido(sujeto))
    throw std::invalid_argument("texto con UTF-8 inválido para el patrón «" + original_ + "»");
  const uint32_t opciones = (no_vacio ? PCRE2_NOTEMPTY_ATSTART : 0u) | PCRE2_NO_UTF_CHECK;
  const auto* s = reinterpret_cast<PCRE2_SPTR>(sujeto.data());
  int rc = pcre2_match(codigo_, s, sujeto.size(), desde, opciones, md, contexto_del_hilo());
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)  // the interpreter keeps its frames on the heap
    rc = pcre2_match(codigo_, s, sujeto.size(), desde, opciones | PCRE2_NO_JIT, md, contexto_del_hilo());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  if (rc < 0) throw std::runtime_error("fallo del patrón «" + original_ + "»: " + mensaje_pcre2(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  salida.inicio = ov[0];
  salida.texto = sujeto.substr(ov[0], ov[1] - ov[0]);
  salida.grupos.resize(static_cast<std::size_t>(grupos_));
  for (int g = 1; g <= grupos_; ++g) {
    const PCRE2_SIZE a = ov[2 * g], b = ov[2 * g + 1];
    salida.grupos[g - 1] = (a == PCRE2_UNSET || g >= rc) ? std::string_view() : sujeto.substr(a, b - a);
  }
  return true;
}

std::optional<Coincidencia> Patron::buscar(std::string_view sujeto, std::size_t desde) const {
  if (desde > sujeto.size()) return std::nullopt;
  if (desde < sujeto.size() && (static_cast<unsigned char>(sujeto[desde]) & 0xC0) == 0x80)
    throw std::invalid_argument("búsqueda desde la mitad de un carácter");
  Coincidencia m;
  if (!emparejar(sujeto, desde, false, true, m)) return std::nullopt;
  return m;
}

void Patron::recorrer(std::string_view sujeto, const std::function<bool(const Coincidencia&)>& cada) const {
  Coincidencia m;
  std::size_t desde = 0;
  bool no_vacio = false, primera = true;
  while (desde <= sujeto.size()) {
    // Only the first attempt checks the UTF-8: later ones would check the rest of it again.
    if (!emparejar(sujeto, desde, no_vacio, primera, m)) return;
    primera = false;
    if (!cada(m)) return;
    desde = m.inicio + m.texto.size();
    // After an empty match the next one may start at the same place only if it is not empty.
    no_vacio = m.texto.empty();
  }
}

std::vector<Coincidencia> Patron::todas(std::string_view sujeto) const {
  std::vector<Coincidencia> salida;
  recorrer(sujeto, [&](const Coincidencia& m) {
    salida.push_back(m);
    return true;
  });
  return salida;
}

std::vector<std::string_view> Patron::textos(std::string_view sujeto) const {
  if (grupos() > 1) throw std::logic_error("textos() con más de un grupo en «" + original_ + "»");
  std::vector<std::string_view> salida;
  recorrer(sujeto, [&](const Coincidencia& m) {
    salida.push_back(grupos_ == 1 ? m.grupos[0] : m.texto);
    return true;
  });
  return salida;
}

std::size_t Patron::contar(std::string_view sujeto, std::size_t tope) const {
  std::size_t n = 0;
  if (tope == 0) return 0;
  recorrer(sujeto, [&](const Coincidencia&) { return ++n < tope; });
  return n;
}

}  // namespace captura::util
