#!/bin/sh
# Installs the build into a temporary prefix and runs the installed binary
# on the installed example, as a user who has just installed vtrim would:
# the layout, the example files and the binary itself are all checked.
#
# Usage: check_install.sh CMAKE BUILD_DIR

set -eu
cmake=${1:?usage: check_install.sh CMAKE BUILD_DIR}
build=${2:?usage: check_install.sh CMAKE BUILD_DIR}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vtrim-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix/usr" >"$prefix/install.out" ||
  { cat "$prefix/install.out" >&2; fail "cmake --install failed"; }

for file in bin/vtrim share/man/man1/vtrim.1 share/doc/vtrim/format-file.md \
            share/doc/vtrim/examples/host.fmt share/doc/vtrim/examples/annotated.fmt \
            share/doc/vtrim/examples/session.log; do
  [ -f "$prefix/usr/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/usr/bin/vtrim" ] || fail "bin/vtrim is not executable"

# The board file that the example run must leave, in Shift_JIS with CR LF.
expected_board=$(printf '%s\r\n' \
  '001    96-05-01 21:10:33 XYZ00001  C でファイルを一行ずつ読むには？' \
  'fgets を使うのが手軽です。' \
  '行の長さに上限があることに注意してください。' \
  '002    96-05-01 21:15:47 GHI09012  fread でまとめて読む手もあります。' |
  iconv -f UTF-8 -t CP932 | od -An -tx1)

# Both example format files must cut the example alike.
for format in host annotated; do
  run="$prefix/run-$format"
  cp -Rp "$prefix/usr/share/doc/vtrim/examples" "$run"
  status=0
  # A user's terminal today is UTF-8: the board line is shown in it.
  (cd "$run" && LC_ALL=C.UTF-8 TZ=UTC "$prefix/usr/bin/vtrim" -E "$format" session.log \
    >../out-$format) || status=$?
  [ "$status" -eq 0 ] || { cat "$prefix/out-$format" >&2; fail "$format: exit status $status"; }
  grep -q '^Fin\. $' "$prefix/out-$format" || fail "$format: no Fin. line"
  grep -qx 'Reform:0 プログラミング Q&A' "$prefix/out-$format" ||
    fail "$format: the board line is not shown in UTF-8"
  [ -f "$run/prog.log" ] || fail "$format: no board file prog.log"
  [ "$(od -An -tx1 "$run/prog.log")" = "$expected_board" ] ||
    fail "$format: prog.log differs from the example's board"
  [ -f "$run/telegram.log" ] || fail "$format: no telegram.log"
done
cmp "$prefix/run-host/telegram.log" "$prefix/run-annotated/telegram.log" ||
  fail "the two format files give different telegram.log files"

echo "installed vtrim cuts the example"
