#!/bin/sh
# Formats every C and C++ source of the repository with .clang-format, in place.
set -eu
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i
