#!/usr/bin/env bash
# Builds the example host against the library in the build tree, runs it on
# its built-in configuration and prints the stream information it reads.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cc=${CC:-cc}
libdir=$(cd "$build" && pwd)
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic -Iinclude examples/host_info.c \
  -L"$libdir" -lkqbsac -Wl,-rpath,"$libdir" -o "$build/host_info"
"$build/host_info"
