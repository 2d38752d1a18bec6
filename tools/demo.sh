#!/usr/bin/env bash
# The main job on the built-in default; see the README.
set -euo pipefail
build=${1:-build}
echo "kqbsac built in $build"
ls "$build"/libkqbsac.so* >/dev/null
