// `captura demonio` on Wayland desktops: the hotkey registered with GNOME (real gsettings over its
// keyfile back-end) and KDE (their files), the bindsym line for sway; once whatever the runs, and
// refused when another shortcut has it.
#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::leer;
using prueba::Mundo;

// Used in two ways: alone it is the schema holding the list of custom shortcuts, and with
// ".custom-keybinding:" plus a path it addresses one entry of that list.
constexpr const char* MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys";
// GSettings paths must begin and end with a slash. Because this one is fixed, a second
// registration lands on the same entry instead of adding another.
constexpr const char* NUESTRA = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/captura/";

struct AtajoEnWayland : ::testing::Test {
  Mundo m;
  // Initialised from m, so m has to stay declared above both paths.
  fs::path config = m.raiz.ruta / "config";
  fs::path compartido = m.raiz.ruta / "compartido";

  AtajoEnWayland() {
    m.sin = {"DISPLAY"};
    m.entorno["WAYLAND_DISPLAY"] = "wayland-0";
    // The keyfile back-end stores its file under XDG_CONFIG_HOME, so the agent and the gsettings
    // helper below see the same settings, apart from those of whoever runs the tests.
    m.entorno["XDG_CONFIG_HOME"] = config.string();
    m.entorno["XDG_DATA_HOME"] = compartido.string();
    // GNOME's settings kept in a file of this test, read and written by the real gsettings.
    m.entorno["GSETTINGS_BACKEND"] = "keyfile";
  }

  // gsettings run as the agent runs it, in the same world.
  std::string gsettings(const std::vector<std::string>& argumentos) const {
    // This "env" only stands in the program's place and is dropped when the call is made, since
    // binario is already /usr/bin/env. {"get", S, K} ends up as /usr/bin/env, the variables of m,
    // then gsettings get S K.
    std::vector<std::string> comando{"env"};
    for (const auto& v : m.variables()) comando.push_back(v);
    comando.push_back("gsettings");
    comando.insert(comando.end(), argumentos.begin(), argumentos.end());
    Mundo sin_mas;
    sin_mas.binario = "/usr/bin/env";
    const auto s = sin_mas.correr(std::vector<std::string>(comando.begin() + 1, comando.end()));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(s.estado, 0) << s.error;
    return s.salida;
  }
  // The schema is relocatable, so the path must follow the colon. The answer is GVariant text:
  // strings come back in single quotes with a newline after them, as the expectations spell out.
  std::string propia(const std::string& clave) const {
    return gsettings({"get", std::string(MEDIA_KEYS) + ".custom-keybinding:" + NUESTRA, clave});
  }
};

TEST_F(AtajoEnWayland, EnGnomeQuedaUnAtajoPropioAunqueSeRegistreDosVeces) {
  if (!fs::exists("/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.plugins.media-keys.gschema.xml"))
    GTEST_SKIP() << "falta el esquema de GNOME (gnome-settings-daemon-common)";
  // The variable is a colon-separated list, so GNOME has to be recognised as one of its entries,
  // not just as the whole value.
  m.entorno["XDG_CURRENT_DESKTOP"] = "ubuntu:GNOME";
  // One of the person's own, which stays.
  const std::string otra = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
  // gsettings parses the value as GVariant text, hence the single quotes inside the C++ string.
  gsettings({"set", std::string(MEDIA_KEYS) + ".custom-keybinding:" + otra, "binding", "'<Super>t'"});
  gsettings({"set", MEDIA_KEYS, "custom-keybindings", "['" + otra + "']"});
  const std::string linea =
      "Atajo <ctrl>+<alt>+<shift>+s registrado en GNOME (<Control><Alt><Shift>s): cada vez que "
      "lo aprietes se ejecuta " +
      std::string(CAPTURA_BINARIO) + " capturar --avisar.\n";
  // The second run finds its own combination already registered; it must neither count as a
  // conflict nor change the message.
  for (int vez = 0; vez < 2; ++vez) {
    const auto s = m.correr({"demonio"});
    EXPECT_EQ(s.estado, 0) << s.error;
    EXPECT_EQ(s.salida, linea);
    EXPECT_EQ(s.error, "");
  }
  // The person's entry stays first and ours follows once. A replaced list or a repeated path would
  // both fail here.
  EXPECT_EQ(gsettings({"get", MEDIA_KEYS, "custom-keybindings"}), "['" + otra + "', '" + NUESTRA + "']\n");
  EXPECT_EQ(propia("binding"), "'<Control><Alt><Shift>s'\n");
  EXPECT_EQ(propia("command"), "'" + std::string(CAPTURA_BINARIO) + " capturar --avisar'\n");
  EXPECT_EQ(propia("name"), "'Captura de pantalla (captura)'\n");
}

TEST_F(AtajoEnWayland, EnGnomeUnAtajoOcupadoSeRechaza) {
  if (!fs::exists("/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.plugins.media-keys.gschema.xml"))
    GTEST_SKIP() << "falta el esquema de GNOME (gnome-settings-daemon-common)";
  m.entorno["XDG_CURRENT_DESKTOP"] = "GNOME";
  m.entorno["CAPTURA_ATAJO"] = "<ctrl>+<alt>+t";
  // Both cases hold the requested <ctrl>+<alt>+t in another spelling, <Primary><Alt>T and
  // <Ctrl><Alt>t, so the comparison has to treat modifier aliases and letter case as equal.
  const struct {
    std::vector<std::string> poner;
    const char* quien;
  } casos[] = {
      {{"org.gnome.desktop.wm.keybindings", "switch-to-workspace-1", "['<Primary><Alt>T']"},
       "org.gnome.desktop.wm.keybindings switch-to-workspace-1"},
      {{std::string(MEDIA_KEYS) + ".custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                                  "custom0/",
        "binding", "'<Ctrl><Alt>t'"},
       "\"Terminal\" en los atajos propios de GNOME"},
  };
  // The name and the list entry are set once for both cases. Custom0 gets its binding only in the
  // second, so in the first it is listed but holds no keys.
  gsettings({"set",
             std::string(MEDIA_KEYS) + ".custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/"
                                       "custom-keybindings/custom0/",
             "name", "'Terminal'"});
  gsettings({"set", MEDIA_KEYS, "custom-keybindings",
             "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']"});
  for (const auto& c : casos) {
    // Clears what the first case set; otherwise the second refusal could come from the workspace
    // shortcut instead of custom0.
    gsettings({"reset", "org.gnome.desktop.wm.keybindings", "switch-to-workspace-1"});
    std::vector<std::string> poner{"set"};
    poner.insert(poner.end(), c.poner.begin(), c.poner.end());
    gsettings(poner);
    const auto s = m.correr({"demonio"});
    EXPECT_EQ(s.estado, 1);
    EXPECT_EQ(s.salida, "");
    EXPECT_EQ(s.error, std::string("Error: El atajo \"<ctrl>+<alt>+t\" ya lo usa otro atajo del escritorio (") +
                           c.quien + "): elige otra combinación en CAPTURA_ATAJO.\n");
    // The empty default shows that the refusal came before any binding was written to our entry.
    EXPECT_EQ(propia("binding"), "''\n");
  }
}

// Without gsettings nothing can be registered, and the message says what to install.
TEST_F(AtajoEnWayland, EnGnomeSinGsettingsLoDice) {
  m.entorno["XDG_CURRENT_DESKTOP"] = "GNOME";
  // PATH is reduced to the test's own program directory, where no gsettings was placed. The helper
  // is not called here, so the schema check of the other GNOME tests is not needed.
  m.entorno["PATH"] = m.bin.string();
  const auto s = m.correr({"demonio"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.salida, "");
  EXPECT_EQ(
      s.error,
      "Error: Falta gsettings para registrar el atajo en GNOME. Instálalo con: sudo apt install libglib2.0-bin\n");
}

// Without kglobalaccel on a bus the files alone carry it, from the next login.
TEST_F(AtajoEnWayland, EnKdeQuedanSuAccionYSuAtajoUnaVez) {
  m.entorno["XDG_CURRENT_DESKTOP"] = "KDE";
  const fs::path atajos = config / "kglobalshortcutsrc";
  fs::create_directories(config);
  // Each entry reads active keys, default keys, description. These two sections must survive the
  // registration, and they serve again below as shortcuts already taken.
  prueba::escribir(atajos,
                   "[kwin]\nWindow Close=Alt+F4,Alt+F4,Close Window\n\n[org.kde.konsole.desktop]\n"
                   "_k_friendly_name=Konsole\n_launch=Ctrl+Alt+T,Ctrl+Alt+T,Konsole\n");
  for (int vez = 0; vez < 2; ++vez) {
    const auto s = m.correr({"demonio"});
    EXPECT_EQ(s.estado, 0) << s.error;
    EXPECT_EQ(s.salida,
              "Atajo <ctrl>+<alt>+<shift>+s registrado en KDE (Ctrl+Alt+Shift+S): cada vez que lo aprietes "
              "se ejecuta " +
                  std::string(CAPTURA_BINARIO) +
                  " capturar --avisar; KDE lo toma desde el próximo inicio de sesión.\n");
  }
  // Compared whole after both runs: the earlier sections are unchanged, and our section follows a
  // blank line exactly once.
  EXPECT_EQ(leer(atajos),
            "[kwin]\nWindow Close=Alt+F4,Alt+F4,Close Window\n\n[org.kde.konsole.desktop]\n"
            "_k_friendly_name=Konsole\n_launch=Ctrl+Alt+T,Ctrl+Alt+T,Konsole\n\n"
            "[captura-capturar.desktop]\n_k_friendly_name=Captura de pantalla (captura)\n"
            "_launch=Ctrl+Alt+Shift+S,Ctrl+Alt+Shift+S,Captura de pantalla (captura)\n");
  // The file name matches the section name above, which ties the shortcut to the command in Exec.
  EXPECT_EQ(leer(compartido / "kglobalaccel/captura-capturar.desktop"),
            "[Desktop Entry]\nType=Application\nName=Captura de pantalla (captura)\nExec=" +
                std::string(CAPTURA_BINARIO) + " capturar --avisar\nX-KDE-Shortcuts=Ctrl+Alt+Shift+S\n");

  // One clash is with an ordinary action and the other with an application's _launch entry; the
  // message names section and key for both. <alt>+<f4>, for example, has to match the file's
  // Alt+F4.
  for (const auto& [atajo, quien] : std::vector<std::pair<std::string, std::string>>{
           {"<alt>+<f4>", "[kwin] Window Close"}, {"<ctrl>+<alt>+t", "[org.kde.konsole.desktop] _launch"}}) {
    m.entorno["CAPTURA_ATAJO"] = atajo;
    const auto s = m.correr({"demonio"});
    EXPECT_EQ(s.estado, 1);
    EXPECT_EQ(s.error, "Error: El atajo \"" + atajo + "\" ya lo usa otro atajo del escritorio (" + quien +
                           " en kglobalshortcutsrc): elige otra combinación en CAPTURA_ATAJO.\n");
  }
}

TEST_F(AtajoEnWayland, EnSwayDaLaLineaYRechazaUnAtajoOcupado) {
  m.entorno["XDG_CURRENT_DESKTOP"] = "sway";
  const std::string linea =
      "En sway el atajo va en tu configuración (~/.config/sway/config): agrega esta línea y "
      "recárgala con swaymsg reload: bindsym Ctrl+Alt+Shift+s exec " +
      std::string(CAPTURA_BINARIO) + " capturar --avisar\n";
  const fs::path config_sway = m.raiz.ruta / "sway.json";
  // The fake answers only this exact query and exits with 2 for anything else. It reads the JSON
  // file at each call, so rewriting that file is enough to change the configuration.
  m.programa("swaymsg", "[ \"$*\" = '-t get_config --raw' ] || exit 2; cat " + config_sway.string());
  // Our own line from before is no conflict.
  prueba::escribir(
      config_sway,
      R"({"config": "set $mod Mod4\nbindsym $mod+Return exec foot\nbindsym Ctrl+Alt+Shift+s exec /x/captura capturar --avisar\n"})");
  // The earlier line runs /x/captura, so recognising it as ours cannot depend on the path of the
  // binary under test.
  auto s = m.correr({"demonio"});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(s.salida, linea);

  // The same keys in another order and under other names, Mod1 being Alt, with an option before
  // them that must not be taken for the combination. In the raw string \n stays as two characters,
  // which JSON then reads as a line break.
  prueba::escribir(config_sway, R"({"config": "bindsym --to-code Mod1+Shift+Control+s exec grim\n"})");
  s = m.correr({"demonio"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.error,
            "Error: El atajo \"<ctrl>+<alt>+<shift>+s\" ya lo usa otro atajo del escritorio (\"bindsym "
            "--to-code Mod1+Shift+Control+s exec grim\" en la configuración de sway): elige otra combinación "
            "en CAPTURA_ATAJO.\n");
  // Written with the configuration's variable for the Super key.
  m.entorno["CAPTURA_ATAJO"] = "<super>+<enter>";
  // A match needs two translations: $mod to Mod4, which is Super, through the set line, and
  // <enter> to Return.
  prueba::escribir(config_sway, R"({"config": "set $mod Mod4\nbindsym $mod+Return exec foot\n"})");
  s = m.correr({"demonio"});
  EXPECT_EQ(s.estado, 1);
  // The message quotes the line as the person wrote it, with $mod unexpanded, so that it can be
  // found in the configuration.
  EXPECT_NE(s.error.find("(\"bindsym $mod+Return exec foot\" en la configuración de sway)"), std::string::npos)
      << s.error;
}

}  // namespace
}  // namespace captura
