#!/bin/sh
# Packs the Windows build with `cpack -G ZIP` into a temporary directory and
# fails unless the zip holds vtrim.exe, the README, the format-file guide
# and the examples, side by side in one folder.
#
# Usage: check_windows_zip.sh CMAKE BUILD_DIR

set -eu
cmake=${1:?usage: check_windows_zip.sh CMAKE BUILD_DIR}
build=${2:?usage: check_windows_zip.sh CMAKE BUILD_DIR}
cpack="$(dirname "$cmake")/cpack"

work=$(mktemp -d "${TMPDIR:-/tmp}/vtrim-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$build" && "$cpack" -G ZIP -B "$work" >"$work/cpack.out") ||
  { cat "$work/cpack.out" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
zip=$(ls "$work"/vtrim-*-windows-x86_64.zip)
(cd "$work" && "$cmake" -E tar tf "$zip") | sort >"$work/listing"
folder=$(basename "$zip" .zip)
for file in vtrim.exe README.md format-file.md examples/host.fmt examples/annotated.fmt \
            examples/session.log; do
  grep -qx "$folder/$file" "$work/listing" || {
    cat "$work/listing" >&2
    echo "FAIL: not in the zip: $folder/$file" >&2
    exit 1
  }
done
echo "the zip holds vtrim.exe and its documents"
