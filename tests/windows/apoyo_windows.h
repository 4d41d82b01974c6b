// What the Windows tests share: the child program beside the test executable, paths and bytes
// written as the tests compare them, and the children of this process still alive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace captura::pruebas {

// hijo.exe, built beside the test executable.
std::filesystem::path hijo();
// A path as the agent passes it around: UTF-8.
std::string utf8(const std::filesystem::path& ruta);
// Bytes as lower-case hexadecimal, as the child prints what it received.
std::string hex(const std::string& bytes);
std::vector<std::string> lineas(const std::string& texto);
// How many processes started by this one, under this file name, are still running.
int hijos_vivos(const wchar_t* archivo = L"hijo.exe");

}  // namespace captura::pruebas
