// The named keys of the hotkey syntax, written once: each row is the name between "<" and ">",
// then that key on X11 (a keysym), on macOS (a virtual key code), on Windows (a virtual key), by
// its XKB keysym name (GNOME's and sway's shortcuts), by its Qt name and by its Qt key code (KDE's).
#pragma once

// Each user defines T(nombre, x11, macos, windows, xkb, qt, qt_codigo) to pick its own column, so the other
// systems' constants never reach its compiler. SIN_TECLA marks a key that the system's keyboards lack.
#define CAPTURA_TECLAS_NOMBRADAS(T)                                                       \
  T("f1", XK_F1, kVK_F1, VK_F1, "F1", "F1", 0x01000030)                                   \
  T("f2", XK_F2, kVK_F2, VK_F2, "F2", "F2", 0x01000031)                                   \
  T("f3", XK_F3, kVK_F3, VK_F3, "F3", "F3", 0x01000032)                                   \
  T("f4", XK_F4, kVK_F4, VK_F4, "F4", "F4", 0x01000033)                                   \
  T("f5", XK_F5, kVK_F5, VK_F5, "F5", "F5", 0x01000034)                                   \
  T("f6", XK_F6, kVK_F6, VK_F6, "F6", "F6", 0x01000035)                                   \
  T("f7", XK_F7, kVK_F7, VK_F7, "F7", "F7", 0x01000036)                                   \
  T("f8", XK_F8, kVK_F8, VK_F8, "F8", "F8", 0x01000037)                                   \
  T("f9", XK_F9, kVK_F9, VK_F9, "F9", "F9", 0x01000038)                                   \
  T("f10", XK_F10, kVK_F10, VK_F10, "F10", "F10", 0x01000039)                             \
  T("f11", XK_F11, kVK_F11, VK_F11, "F11", "F11", 0x0100003a)                             \
  T("f12", XK_F12, kVK_F12, VK_F12, "F12", "F12", 0x0100003b)                             \
  T("f13", XK_F13, kVK_F13, VK_F13, "F13", "F13", 0x0100003c)                             \
  T("f14", XK_F14, kVK_F14, VK_F14, "F14", "F14", 0x0100003d)                             \
  T("f15", XK_F15, kVK_F15, VK_F15, "F15", "F15", 0x0100003e)                             \
  T("f16", XK_F16, kVK_F16, VK_F16, "F16", "F16", 0x0100003f)                             \
  T("f17", XK_F17, kVK_F17, VK_F17, "F17", "F17", 0x01000040)                             \
  T("f18", XK_F18, kVK_F18, VK_F18, "F18", "F18", 0x01000041)                             \
  T("f19", XK_F19, kVK_F19, VK_F19, "F19", "F19", 0x01000042)                             \
  T("f20", XK_F20, kVK_F20, VK_F20, "F20", "F20", 0x01000043)                             \
  T("f21", XK_F21, SIN_TECLA, VK_F21, "F21", "F21", 0x01000044)                           \
  T("f22", XK_F22, SIN_TECLA, VK_F22, "F22", "F22", 0x01000045)                           \
  T("f23", XK_F23, SIN_TECLA, VK_F23, "F23", "F23", 0x01000046)                           \
  T("f24", XK_F24, SIN_TECLA, VK_F24, "F24", "F24", 0x01000047)                           \
  T("space", XK_space, kVK_Space, VK_SPACE, "space", "Space", 0x20)                       \
  T("enter", XK_Return, kVK_Return, VK_RETURN, "Return", "Return", 0x01000004)            \
  T("tab", XK_Tab, kVK_Tab, VK_TAB, "Tab", "Tab", 0x01000001)                             \
  T("esc", XK_Escape, kVK_Escape, VK_ESCAPE, "Escape", "Esc", 0x01000000)                 \
  T("backspace", XK_BackSpace, kVK_Delete, VK_BACK, "BackSpace", "Backspace", 0x01000003) \
  T("delete", XK_Delete, kVK_ForwardDelete, VK_DELETE, "Delete", "Del", 0x01000007)       \
  T("insert", XK_Insert, kVK_Help, VK_INSERT, "Insert", "Ins", 0x01000006)                \
  T("home", XK_Home, kVK_Home, VK_HOME, "Home", "Home", 0x01000010)                       \
  T("end", XK_End, kVK_End, VK_END, "End", "End", 0x01000011)                             \
  T("page_up", XK_Prior, kVK_PageUp, VK_PRIOR, "Page_Up", "PgUp", 0x01000016)             \
  T("page_down", XK_Next, kVK_PageDown, VK_NEXT, "Page_Down", "PgDown", 0x01000017)       \
  T("up", XK_Up, kVK_UpArrow, VK_UP, "Up", "Up", 0x01000013)                              \
  T("down", XK_Down, kVK_DownArrow, VK_DOWN, "Down", "Down", 0x01000015)                  \
  T("left", XK_Left, kVK_LeftArrow, VK_LEFT, "Left", "Left", 0x01000012)                  \
  T("right", XK_Right, kVK_RightArrow, VK_RIGHT, "Right", "Right", 0x01000014)            \
  T("print_screen", XK_Print, SIN_TECLA, VK_SNAPSHOT, "Print", "Print", 0x01000009)       \
  T("pause", XK_Pause, SIN_TECLA, VK_PAUSE, "Pause", "Pause", 0x01000008)                 \
  T("menu", XK_Menu, SIN_TECLA, VK_APPS, "Menu", "Menu", 0x01000055)
