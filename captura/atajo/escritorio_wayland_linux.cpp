// The hotkey on Wayland, where no program may listen for keys: registered with the desktop itself
// (a GNOME custom keybinding, a KDE global shortcut) or, on sway, the line for the person's config.
#include "captura/atajo.h"

#include "captura/atajo/teclas.h"
#include "captura/config.h"
#include "captura/util/dbus.h"
#include "captura/util/escritorio.h"
#include "captura/util/json.h"
#include "captura/util/proceso.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace captura::atajo {

namespace fs = std::filesystem;

namespace {

// Each named key by its XKB keysym name and by its Qt name, from the one key table.
struct NombresDeTecla {
  const char* nombre;
  const char* xkb;
  const char* qt;
  int qt_codigo;
};
#define CAPTURA_ESCRITORIO(nombre, x11, macos, windows, xkb, qt, qt_codigo) {nombre, xkb, qt, qt_codigo},
constexpr NombresDeTecla NOMBRADAS[] = {CAPTURA_TECLAS_NOMBRADAS(CAPTURA_ESCRITORIO)};
#undef CAPTURA_ESCRITORIO

// XKB's names for the printable ASCII signs; letters and digits are their own names.
constexpr std::pair<char, const char*> SIGNOS_XKB[] = {
    {'!', "exclam"},      {'"', "quotedbl"},    {'#', "numbersign"},  {'$', "dollar"},     {'%', "percent"},
    {'&', "ampersand"},   {'\'', "apostrophe"}, {'(', "parenleft"},   {')', "parenright"}, {'*', "asterisk"},
    {'+', "plus"},        {',', "comma"},       {'-', "minus"},       {'.', "period"},     {'/', "slash"},
    {':', "colon"},       {';', "semicolon"},   {'<', "less"},        {'=', "equal"},      {'>', "greater"},
    {'?', "question"},    {'@', "at"},          {'[', "bracketleft"}, {'\\', "backslash"}, {']', "bracketright"},
    {'^', "asciicircum"}, {'_', "underscore"},  {'`', "grave"},       {'{', "braceleft"},  {'|', "bar"},
    {'}', "braceright"},  {'~', "asciitilde"},
};

const NombresDeTecla* nombrada(const Combinacion& c) {
  if (!c.nombrada) return nullptr;
  for (const auto& n : NOMBRADAS)
    if (c.tecla == n.nombre) return &n;
  return nullptr;
}

std::string tecla_xkb(const Combinacion& c) {
  if (const auto* n = nombrada(c)) return n->xkb;
  const std::u32string p = util::a_puntos(c.tecla);
  const char32_t cp = p.empty() ? 0 : p[0];
  if (cp < 0x80 && std::isalnum(static_cast<int>(cp))) return std::string(1, static_cast<char>(cp));
  for (const auto& [signo, nombre] : SIGNOS_XKB)
    if (cp == static_cast<unsigned char>(signo)) return nombre;
  // Every other character by its Unicode keysym name, which XKB reads.
  char s[16];
  std::snprintf(s, sizeof s, "U%04X", static_cast<unsigned>(cp));
  return s;
}

// The modifiers of a combination and its key, lower-cased: the form any desktop's text comes to.
struct Forma {
  unsigned modificadores = 0;
  std::string tecla;
  bool operator==(const Forma&) const = default;
};

Forma forma_de(const Combinacion& c) { return {c.modificadores, util::minusculas(tecla_xkb(c))}; }

unsigned modificador_de(std::string nombre) {
  nombre = util::minusculas_ascii(nombre);
  if (nombre == "control" || nombre == "ctrl" || nombre == "primary") return CTRL;
  if (nombre == "alt" || nombre == "mod1") return ALT;
  if (nombre == "shift") return SHIFT;
  if (nombre == "super" || nombre == "meta" || nombre == "mod4" || nombre == "logo") return CMD;
  return 0;
}

// "<Control><Alt>t" as GNOME writes it.
std::optional<Forma> forma_gnome(const std::string& texto) {
  Forma f;
  std::size_t i = 0;
  while (i < texto.size() && texto[i] == '<') {
    const std::size_t cierre = texto.find('>', i);
    if (cierre == std::string::npos) return std::nullopt;
    const unsigned m = modificador_de(texto.substr(i + 1, cierre - i - 1));
    if (!m) return std::nullopt;
    f.modificadores |= m;
    i = cierre + 1;
  }
  f.tecla = util::minusculas(texto.substr(i));
  if (f.tecla.empty()) return std::nullopt;
  return f;
}

// "Ctrl+Alt+t" as sway and KDE write it; the key is the last part ("Ctrl++" ends in "+").
std::optional<Forma> forma_con_mas(const std::string& texto) {
  Forma f;
  std::size_t inicio = 0;
  for (;;) {
    const std::size_t mas = texto.find('+', inicio);
    if (mas == std::string::npos || mas + 1 == texto.size() || mas == inicio) break;
    const unsigned m = modificador_de(texto.substr(inicio, mas - inicio));
    if (!m) return std::nullopt;
    f.modificadores |= m;
    inicio = mas + 1;
  }
  f.tecla = util::minusculas(texto.substr(inicio));
  if (f.tecla.empty()) return std::nullopt;
  return f;
}

// KDE names keys as Qt does: letters in capitals, signs as they are, some keys by their Qt name.
std::optional<Forma> forma_kde(const std::string& texto) {
  auto f = forma_con_mas(texto);
  if (!f) return f;
  for (const auto& n : NOMBRADAS)
    if (f->tecla == util::minusculas_ascii(n.qt)) f->tecla = util::minusculas_ascii(n.xkb);
  for (const auto& [signo, nombre] : SIGNOS_XKB)
    if (f->tecla == std::string(1, signo)) f->tecla = nombre;
  return f;
}

std::string juntar(const std::vector<std::string>& partes, const std::string& entre) {
  std::string s;
  for (const auto& p : partes) s += (s.empty() ? "" : entre) + p;
  return s;
}

std::string con_comillas_de_shell(const std::string& s) {
  if (!s.empty() &&
      s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") == std::string::npos)
    return s;
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// What the desktop runs at each press: one capture, told as a notification.
std::string orden_de_captura() {
  return con_comillas_de_shell(util::ruta_ejecutable().string()) + " capturar --avisar";
}

[[noreturn]] void rechazar(const std::string& donde) {
  throw std::runtime_error("El atajo \"" + config::ATAJO + "\" ya lo usa otro atajo del escritorio (" + donde +
                           "): elige otra combinación en CAPTURA_ATAJO.");
}

util::ResultadoProceso correr(const std::vector<std::string>& comando) {
  util::OpcionesProceso op;
  op.limite = std::chrono::seconds(10);
  return util::correr(comando, op);
}

// --- GNOME: a custom keybinding of the settings daemon's media keys, through gsettings ---

constexpr const char* MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* RUTA_PROPIA = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/captura/";
// Where GNOME keeps the shortcuts of its own that a new one must not take.
constexpr const char* ESQUEMAS_DE_ATAJOS[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// The strings of a GVariant text ("['a', 'b']", "'x'", "@as []"), unquoted.
std::vector<std::string> textos_gvariant(const std::string& valor) {
  std::vector<std::string> textos;
  for (std::size_t i = 0; i < valor.size(); ++i) {
    const char q = valor[i];
    if (q != '\'' && q != '"') continue;
    std::string t;
    for (++i; i < valor.size() && valor[i] != q; ++i) {
      if (valor[i] == '\\' && i + 1 < valor.size()) ++i;
      t += valor[i];
    }
    textos.push_back(t);
  }
  return textos;
}

std::string gvariant_texto(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') r += '\\';
    r += c;
  }
  return r + "'";
}

std::string gsettings(const std::vector<std::string>& argumentos, const char* para) {
  std::vector<std::string> comando{"gsettings"};
  comando.insert(comando.end(), argumentos.begin(), argumentos.end());
  const auto r = correr(comando);
  if (r.estado != 0)
    throw std::runtime_error(std::string("No se pudo registrar el atajo en GNOME: gsettings no pudo ") + para + " (" +
                             util::recortar(r.error) + ").");
  return util::recortar(r.salida);
}

void registrar_en_gnome(const Combinacion& c) {
  if (!util::buscar_programa("gsettings"))
    throw std::runtime_error(
        "Falta gsettings para registrar el atajo en GNOME. Instálalo con: sudo apt install libglib2.0-bin");
  const auto lista = gsettings({"get", MEDIA_KEYS, "custom-keybindings"}, "leer los atajos propios");
  std::vector<std::string> rutas = textos_gvariant(lista);
  const Forma nuestra = forma_de(c);
  const std::string propia = std::string(MEDIA_KEYS) + ".custom-keybinding:";
  for (const auto& ruta : rutas) {
    if (ruta == RUTA_PROPIA) continue;
    for (const auto& t : textos_gvariant(gsettings({"get", propia + ruta, "binding"}, "leer un atajo propio")))
      if (forma_gnome(t) == nuestra) {
        const auto nombre = textos_gvariant(gsettings({"get", propia + ruta, "name"}, "leer un atajo propio"));
        rechazar("\"" + (nombre.empty() ? ruta : nombre[0]) + "\" en los atajos propios de GNOME");
      }
  }
  for (const char* esquema : ESQUEMAS_DE_ATAJOS) {
    // A schema this GNOME lacks holds no shortcut.
    const auto r = correr({"gsettings", "list-recursively", esquema});
    if (r.estado != 0) continue;
    std::istringstream lineas(r.salida);
    for (std::string linea; std::getline(lineas, linea);) {
      // "schema key value"
      const std::size_t a = linea.find(' ');
      const std::size_t b = a == std::string::npos ? a : linea.find(' ', a + 1);
      if (b == std::string::npos) continue;
      for (const auto& t : textos_gvariant(linea.substr(b + 1)))
        if (forma_gnome(t) == nuestra) rechazar(linea.substr(0, b));
    }
  }
  gsettings({"set", propia + RUTA_PROPIA, "name", gvariant_texto("Captura de pantalla (captura)")}, "guardar el atajo");
  gsettings({"set", propia + RUTA_PROPIA, "command", gvariant_texto(orden_de_captura())}, "guardar el atajo");
  gsettings({"set", propia + RUTA_PROPIA, "binding", gvariant_texto(detalle::_atajo_gnome(c))}, "guardar el atajo");
  if (std::find(rutas.begin(), rutas.end(), RUTA_PROPIA) == rutas.end()) {
    rutas.push_back(RUTA_PROPIA);
    std::vector<std::string> citadas;
    for (const auto& r : rutas) citadas.push_back(gvariant_texto(r));
    gsettings({"set", MEDIA_KEYS, "custom-keybindings", "[" + juntar(citadas, ", ") + "]"}, "guardar el atajo");
  }
  std::cout << "Atajo " << config::ATAJO << " registrado en GNOME (" << detalle::_atajo_gnome(c)
            << "): cada vez que lo aprietes se ejecuta " << orden_de_captura() << ".\n";
}

// --- KDE: a kglobalaccel action of our own, its .desktop file and its entry in kglobalshortcutsrc ---

constexpr const char* ACCION_KDE = "captura-capturar.desktop";
constexpr const char* NOMBRE_KDE = "Captura de pantalla (captura)";

fs::path carpeta_xdg(const char* variable, const char* bajo_la_casa) {
  if (const auto v = util::variable(variable); v && !v->empty() && fs::path(*v).is_absolute()) return *v;
  return util::carpeta_personal() / bajo_la_casa;
}

// Written beside the old one and put in its place at once, keeping its permissions.
void reemplazar_archivo(const fs::path& ruta, const std::string& contenido) {
  fs::create_directories(ruta.parent_path());
  const fs::path nueva = ruta.string() + ".captura-nuevo";
  {
    std::ofstream f(nueva, std::ios::binary | std::ios::trunc);
    f << contenido;
    f.close();
    if (!f) throw std::runtime_error("No se pudo escribir " + nueva.string() + ".");
  }
  struct stat st {};
  if (stat(ruta.c_str(), &st) == 0) chmod(nueva.c_str(), st.st_mode & 07777);
  std::error_code ec;
  fs::rename(nueva, ruta, ec);
  if (ec) {
    fs::remove(nueva, ec);
    throw std::runtime_error("No se pudo escribir " + ruta.string() + ".");
  }
}

std::string leer_archivo(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Qt's key code with its modifier bits, as kglobalaccel takes it over D-Bus.
int codigo_qt(const Combinacion& c) {
  int k = 0;
  if (const auto* n = nombrada(c)) {
    k = n->qt_codigo;
  } else {
    const std::u32string p = util::a_puntos(c.tecla);
    char32_t cp = p.empty() ? 0 : p[0];
    // Qt names a letter's key by its capital.
    if ((cp >= U'a' && cp <= U'z') || (cp >= 0xe0 && cp <= 0xfe && cp != 0xf7)) cp -= 0x20;
    k = static_cast<int>(cp);
  }
  if (c.modificadores & SHIFT) k |= 0x02000000;
  if (c.modificadores & CTRL) k |= 0x04000000;
  if (c.modificadores & ALT) k |= 0x08000000;
  if (c.modificadores & CMD) k |= 0x10000000;
  return k;
}

bool anadir_accion(const util::Dbus& d, DBusMessage* m) {
  const char* id[] = {ACCION_KDE, "_launch", NOMBRE_KDE, NOMBRE_KDE};
  DBusMessageIter it, lista;
  d.dbus_message_iter_init_append(m, &it);
  if (!d.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &lista)) return false;
  for (const char* p : id)
    if (!d.dbus_message_iter_append_basic(&lista, DBUS_TYPE_STRING, &p)) return false;
  return d.dbus_message_iter_close_container(&it, &lista);
}

// The running kglobalaccel (inside KWin on Wayland) reads new actions only when it starts: it is
// told of ours at once. False when it is not on the session bus.
bool avisar_a_kglobalaccel(int codigo) {
  const util::Dbus& d = util::dbus();
  if (!d) return false;
  util::ConexionDbus c{d, std::chrono::steady_clock::now() + std::chrono::seconds(3)};
  if (!util::abrir_bus_de_sesion(c)) return false;
  const auto llamar = [&](const char* metodo, bool con_teclas) {
    util::MensajeDbus m{
        d, d.dbus_message_new_method_call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", metodo)};
    if (!m.m || !anadir_accion(d, m.m)) return false;
    if (con_teclas) {
      // a(ai): one shortcut, up to four key presses, the unused ones 0.
      DBusMessageIter it, lista, atajo, teclas;
      d.dbus_message_iter_init_append(m.m, &it);
      const dbus_int32_t k[4] = {codigo, 0, 0, 0};
      if (!d.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(ai)", &lista) ||
          !d.dbus_message_iter_open_container(&lista, DBUS_TYPE_STRUCT, nullptr, &atajo) ||
          !d.dbus_message_iter_open_container(&atajo, DBUS_TYPE_ARRAY, "i", &teclas))
        return false;
      for (const dbus_int32_t x : k)
        if (!d.dbus_message_iter_append_basic(&teclas, DBUS_TYPE_INT32, &x)) return false;
      if (!d.dbus_message_iter_close_container(&atajo, &teclas) ||
          !d.dbus_message_iter_close_container(&lista, &atajo) || !d.dbus_message_iter_close_container(&it, &lista))
        return false;
    }
    util::MensajeDbus r{d, c.responder(m.m)};
    return r.m != nullptr;
  };
  return llamar("doRegister", false) && llamar("setForeignShortcutKeys", true);
}

void registrar_en_kde(const Combinacion& c) {
  // kglobalaccel starts the actions it finds in kglobalaccel/ (one hidden from menus it passes over).
  const fs::path accion = carpeta_xdg("XDG_DATA_HOME", ".local/share") / "kglobalaccel" / ACCION_KDE;
  const fs::path atajos = carpeta_xdg("XDG_CONFIG_HOME", ".config") / "kglobalshortcutsrc";
  const std::string grupo = std::string("[") + ACCION_KDE + "]";
  const Forma nuestra = forma_de(c);
  const std::string tecla = detalle::_atajo_kde(c);

  // Every other shortcut: "action=active\tother,default,description".
  std::string resto, actual;
  std::istringstream lineas(leer_archivo(atajos));
  bool en_el_nuestro = false;
  for (std::string linea; std::getline(lineas, linea);) {
    if (!linea.empty() && linea[0] == '[') {
      actual = linea;
      en_el_nuestro = linea == grupo;
    }
    if (en_el_nuestro) continue;
    resto += linea + "\n";
    const std::size_t igual = linea.find('=');
    if (linea.empty() || linea[0] == '[' || linea[0] == '#' || igual == std::string::npos) continue;
    if (linea.starts_with("_k_friendly_name")) continue;
    std::string valor = linea.substr(igual + 1);
    if (const std::size_t coma = valor.find(',', 1); coma != std::string::npos) valor = valor.substr(0, coma);
    std::size_t inicio = 0;
    while (inicio <= valor.size()) {
      const std::size_t tab = std::min(valor.find('\t', inicio), valor.size());
      if (forma_kde(valor.substr(inicio, tab - inicio)) == nuestra)
        rechazar(actual + " " + linea.substr(0, igual) + " en kglobalshortcutsrc");
      inicio = tab + 1;
    }
  }

  reemplazar_archivo(accion, "[Desktop Entry]\nType=Application\nName=" + std::string(NOMBRE_KDE) +
                                 "\nExec=" + orden_de_captura() + "\nX-KDE-Shortcuts=" + tecla + "\n");
  while (resto.size() >= 2 && resto.ends_with("\n\n")) resto.pop_back();
  if (!resto.empty()) resto += "\n";
  reemplazar_archivo(atajos, resto + grupo + "\n_k_friendly_name=" + NOMBRE_KDE + "\n_launch=" + tecla + "," + tecla +
                                 "," + NOMBRE_KDE + "\n");
  const bool ya = avisar_a_kglobalaccel(codigo_qt(c));
  std::cout << "Atajo " << config::ATAJO << " registrado en KDE (" << tecla << "): cada vez que lo aprietes se ejecuta "
            << orden_de_captura() << (ya ? "." : "; KDE lo toma desde el próximo inicio de sesión.") << "\n";
}

// --- sway: its configuration is the person's own, so we only give the line ---

void indicar_en_sway(const Combinacion& c) {
  const Forma nuestra = forma_de(c);
  if (util::buscar_programa("swaymsg")) {
    const auto r = correr({"swaymsg", "-t", "get_config", "--raw"});
    std::string configuracion;
    try {
      configuracion = util::leer_json(r.salida).value("config", "");
    } catch (const std::exception&) {
    }
    std::istringstream lineas(configuracion);
    // "set $mod Mod4": the combinations are written with the configuration's own variables.
    std::vector<std::pair<std::string, std::string>> variables;
    for (std::string linea; std::getline(lineas, linea);) {
      std::istringstream palabras(linea);
      std::string palabra, combinacion;
      palabras >> palabra;
      if (palabra == "set") {
        std::string nombre, valor;
        if (palabras >> nombre >> valor && nombre.starts_with("$")) variables.emplace_back(nombre, valor);
        continue;
      }
      if (palabra != "bindsym") continue;
      while (palabras >> combinacion && combinacion.starts_with("--")) {
      }
      // The longest names first, so that $mod never replaces the start of $modificador.
      std::sort(variables.begin(), variables.end(),
                [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
      for (const auto& [nombre, valor] : variables)
        for (std::size_t i; (i = combinacion.find(nombre)) != std::string::npos;)
          combinacion.replace(i, nombre.size(), valor);
      std::string resto;
      std::getline(palabras, resto);
      if (resto.find(" capturar --avisar") != std::string::npos) continue;  // ours, from an earlier run
      if (forma_con_mas(combinacion) == nuestra)
        rechazar("\"" + util::recortar(linea) + "\" en la configuración de sway");
    }
  }
  std::cout << "En sway el atajo va en tu configuración (~/.config/sway/config): agrega esta línea y recárgala con "
               "swaymsg reload: bindsym "
            << detalle::_atajo_sway(c) << " exec " << orden_de_captura() << "\n";
}

}  // namespace

namespace detalle {

std::string _atajo_gnome(const Combinacion& c) {
  std::string s;
  if (c.modificadores & CTRL) s += "<Control>";
  if (c.modificadores & ALT) s += "<Alt>";
  if (c.modificadores & SHIFT) s += "<Shift>";
  if (c.modificadores & CMD) s += "<Super>";
  return s + tecla_xkb(c);
}

std::string _atajo_sway(const Combinacion& c) {
  std::vector<std::string> partes;
  if (c.modificadores & CTRL) partes.push_back("Ctrl");
  if (c.modificadores & ALT) partes.push_back("Alt");
  if (c.modificadores & SHIFT) partes.push_back("Shift");
  if (c.modificadores & CMD) partes.push_back("Super");
  partes.push_back(tecla_xkb(c));
  return juntar(partes, "+");
}

std::string _atajo_kde(const Combinacion& c) {
  std::vector<std::string> partes;
  if (c.modificadores & CTRL) partes.push_back("Ctrl");
  if (c.modificadores & ALT) partes.push_back("Alt");
  if (c.modificadores & SHIFT) partes.push_back("Shift");
  if (c.modificadores & CMD) partes.push_back("Meta");
  if (const auto* n = nombrada(c))
    partes.push_back(n->qt);
  else if (c.tecla.size() == 1 && std::isalpha(static_cast<unsigned char>(c.tecla[0])))
    partes.push_back(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c.tecla[0])))));
  else
    partes.push_back(c.tecla);
  return juntar(partes, "+");
}

}  // namespace detalle

bool registrar_en_el_escritorio() {
  const util::SesionGrafica sesion = util::sesion_grafica();
  if (sesion.tipo != util::TipoDeSesion::wayland) return false;
  switch (sesion.escritorio) {
    case util::Escritorio::gnome:
      registrar_en_gnome(leer_atajo(config::ATAJO));
      return true;
    case util::Escritorio::kde:
      registrar_en_kde(leer_atajo(config::ATAJO));
      return true;
    case util::Escritorio::wlroots:
      indicar_en_sway(leer_atajo(config::ATAJO));
      return true;
    case util::Escritorio::otro:
      break;
  }
  // Another compositor: the X11 listener, which hears the keys while an XWayland window has focus.
  return false;
}

}  // namespace captura::atajo
