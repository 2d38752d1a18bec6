#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The shared library defines exactly the dynamic symbols that the version
# script exports: the six functions of the public interface.
set -euo pipefail
lib=$1
map=$2
expected=$(sed -n 's/^[[:space:]]*\(KQ_BSAC_[A-Za-z_]*\);.*/\1/p' "$map" | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort)
echo "exported:"
echo "$actual"
if [ "$(echo "$expected" | wc -l)" -ne 6 ]; then
  echo "the version script does not list six functions" >&2
  exit 1
fi
if [ "$expected" != "$actual" ]; then
  echo "defined dynamic symbols differ from the six functions:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
# Every one of them is a function.
if nm -D --defined-only "$lib" | awk '{print $2}' | grep -qv '^T$'; then
  echo "an exported symbol is not a function" >&2
  exit 1
fi
