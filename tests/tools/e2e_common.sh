# SPDX-License-Identifier: BSD-2-Clause
# The common start of the tools' end-to-end scripts, sourced with the
# suite, the build folder and the source folder as $1 $2 $3: the programs'
# paths, a work folder of the run's own (removed at exit, and the current
# folder), and the pass/fail counters with finish to report them.
#
# Nothing here reads the standard input it was started with: script(1)
# would wait for it to close and type what arrives on it into the terminal
# it makes, and ffmpeg would take it for commands.
exec </dev/null

suite=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
bsacdec=$build/bsacdec
bsacenc=$build/bsacenc
kqwav=$build/kqwav
kqmux=$build/kqmux

work=$(mktemp -d "${TMPDIR:-/tmp}/${e2e_name:-e2e}.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
checks=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { checks=$((checks + 1)); }
check() { if eval "$1"; then pass; else fail "$2"; fi; }
size_of() { wc -c <"$1" | tr -d ' '; }
finish() {
  echo "$suite: $checks passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit $?
}
