#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks that the hand-written C and C++ sources (include/ src/ tools/
# plugins/ tests/ bench/ fuzz/ examples/ web/) are formatted as .clang-format
# says, leaving out the files .clang-format-ignore lists (tables). Lists
# every file that differs and exits 1 if there is one; --fix formats them
# in place instead.
#
#   tools/check-format.sh [--fix] [FOLDER]   (FOLDER: the top folder, by
#                                             default this tree's)
# CLANG_FORMAT names another clang-format.
set -euo pipefail
fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
root=${1:-$(dirname "$0")/..}
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format is missing (Debian: clang-format; tools/install-deps.sh installs it)" >&2
  exit 2
fi

folders=(include src tools plugins tests bench fuzz examples web)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files --cached --others --exclude-standard -- "${folders[@]/%//*.c}" "${folders[@]/%//*.h}" "${folders[@]/%//*.cpp}"; }
else
  list() {
    local present=()
    for f in "${folders[@]}"; do [ -d "$f" ] && present+=("$f"); done
    [ ${#present[@]} -eq 0 ] || find "${present[@]}" -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \)
  }
fi
ignored=()
if [ -f .clang-format-ignore ]; then
  while read -r pattern; do
    case $pattern in ''|'#'*) ;; *) ignored+=("$pattern") ;; esac
  done <.clang-format-ignore
fi
files=()
while read -r f; do
  keep=1
  for pattern in "${ignored[@]}"; do
    # shellcheck disable=SC2053
    [[ $f == $pattern ]] && keep=0 && break
  done
  [ $keep = 1 ] && files+=("$f")
done < <(list | sort)
[ ${#files[@]} -gt 0 ] || { echo "check-format: no sources under $(pwd)" >&2; exit 2; }

jobs=$(nproc 2>/dev/null || echo 2)
if [ $fix = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$clang_format" -i
  exit 0
fi
# clang-format prints one warning per change; keep the names of the files.
rc=0
out=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 16 -P "$jobs" "$clang_format" --dry-run -Werror 2>&1) || rc=$?
bad=$(printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ $rc -ne 0 ] && [ -z "$bad" ]; then
  printf '%s\n' "$out" >&2
  echo "check-format: $clang_format failed" >&2
  exit 2
fi
if [ -n "$bad" ]; then
  echo "check-format: not formatted as .clang-format says (tools/check-format.sh --fix formats them):"
  printf '  %s\n' $bad
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
