// Test support shared by the services the tests put on their private buses (notifications, the
// screenshot portal, KWin): the connection that owns the service's name and the loop that serves it.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <functional>
#include <string>

namespace captura::prueba {

// A private connection to the bus at `direccion`, registered and, when `nombre` is given, owning
// that name alone. Throws "<quien> no arrancó: <motivo>" when it cannot.
DBusConnection* conectar_al_bus(const std::string& direccion, const char* nombre, const std::string& quien);

// Closes and releases a connection of conectar_al_bus; nothing for none.
void cerrar_conexion(DBusConnection* c);

// Hands every method call that reaches `c` to `atender` until `parar` is set or the bus goes away,
// looking 50 ms at a time.
void servir_llamadas(DBusConnection* c, const std::atomic<bool>& parar,
                     const std::function<void(DBusMessage*)>& atender);

}  // namespace captura::prueba
