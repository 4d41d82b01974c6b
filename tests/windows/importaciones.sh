#!/bin/sh
# Checks that a Windows executable imports only DLLs that every Windows has:
# importaciones.sh OBJDUMP PROGRAM.exe
set -eu
ajenas=$("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
  grep -vxE 'kernel32\.dll|user32\.dll|advapi32\.dll|msvcrt\.dll|ws2_32\.dll|shell32\.dll|ole32\.dll|bcrypt\.dll|crypt32\.dll|ntdll\.dll' || true)
if [ -n "$ajenas" ]; then
  echo "$2 importa DLL que Windows no trae:" $ajenas
  exit 1
fi
