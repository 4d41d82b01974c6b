#!/bin/sh
# Fails when a C or C++ source of the repository is not formatted as .clang-format says, naming
# each line that would change.
set -eu
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
