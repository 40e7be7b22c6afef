#!/bin/sh
# Cuts the bundled example with the native vtrim and with vtrim.exe under
# wine, with each example format file and a few sets of options, and fails
# unless both leave the same files with the same bytes.
#
# Usage: check_windows_example.sh NATIVE_VTRIM WINE_LAUNCHER VTRIM_EXE EXAMPLES_DIR

set -eu
native=${1:?usage: check_windows_example.sh NATIVE_VTRIM WINE_LAUNCHER VTRIM_EXE EXAMPLES_DIR}
launcher=${2:?}
exe=${3:?}
examples=${4:?}

work=$(mktemp -d "${TMPDIR:-/tmp}/vtrim-windows-example.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for format in host annotated; do
  for options in -E -EO -ER1; do
    for side in native windows; do
      run="$work/$format$options-$side"
      cp -Rp "$examples" "$run"
      status=0
      if [ "$side" = native ]; then
        (cd "$run" && TZ=UTC "$native" "$options" "$format" session.log >/dev/null) || status=$?
      else
        (cd "$run" && TZ=UTC "$launcher" "$exe" "$options" "$format" session.log >/dev/null) ||
          status=$?
      fi
      [ "$status" -eq 0 ] || fail "$side $format $options: exit status $status"
    done
    diff -r "$work/$format$options-native" "$work/$format$options-windows" ||
      fail "$format $options: vtrim.exe leaves other files than vtrim"
  done
done

echo "vtrim.exe cuts the example as vtrim does"
