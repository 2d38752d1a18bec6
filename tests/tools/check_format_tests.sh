#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# tools/check-format.sh on a small tree made here: it names the file that
# clang-format would change and only that one (not a formatted file, not a
# table that .clang-format-ignore lists), fails, and after --fix passes with
# the listed table left as it was.
#   check_format_tests.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp "$src/.clang-format" "$tmp/"
printf '# tables\nsrc/tables/*.cpp\n' >"$tmp/.clang-format-ignore"
mkdir -p "$tmp/src/tables" "$tmp/tests"
printf 'int  f( int a ){return a;}\n' >"$tmp/src/bad.cpp"
printf 'int f(int a) { return a; }\n' >"$tmp/tests/good.cpp"
printf 'int  t[] = {1,2,\n   3};\n' >"$tmp/src/tables/t.cpp"
cp "$tmp/src/tables/t.cpp" "$tmp/table.orig"

rc=0
out=$(bash "$src/tools/check-format.sh" "$tmp" 2>&1) || rc=$?
[ $rc -eq 1 ] || fail "a misformatted file gave exit status $rc: $out"
grep -q '^  src/bad.cpp$' <<<"$out" || fail "src/bad.cpp is not named: $out"
! grep -q 'good.cpp\|t.cpp' <<<"$out" || fail "a formatted or ignored file is named: $out"

bash "$src/tools/check-format.sh" --fix "$tmp" || fail "--fix failed"
out=$(bash "$src/tools/check-format.sh" "$tmp" 2>&1) || fail "after --fix: $out"
grep -q '^check-format: 2 files formatted' <<<"$out" || fail "not the two checked files: $out"
[ "$(cat "$tmp/src/bad.cpp")" = 'int f(int a) { return a; }' ] || fail "--fix gave: $(cat "$tmp/src/bad.cpp")"
cmp -s "$tmp/src/tables/t.cpp" "$tmp/table.orig" || fail "--fix changed the ignored table"
echo "check-format: every case passed"
