#!/bin/sh
# Fails unless vtrim.exe carries its application manifest where Windows
# looks for it when it starts the program (a resource of type 24,
# RT_MANIFEST, named 1), and the manifest declares longPathAware true.
#
# Usage: check_windows_manifest.sh OBJDUMP VTRIM_EXE

set -eu
objdump=${1:?usage: check_windows_manifest.sh OBJDUMP VTRIM_EXE}
exe=${2:?usage: check_windows_manifest.sh OBJDUMP VTRIM_EXE}

# The resource directory: the type entry, then the name entry under it.
"$objdump" -p "$exe" | grep -A2 'Entry: ID: 0x000018,' | grep -q 'Entry: ID: 0x000001,' || {
  "$objdump" -p "$exe" | sed -n '/Resource Directory section/,$p' >&2
  echo "FAIL: no manifest resource (type 24, name 1) in $exe" >&2
  exit 1
}

# The section's bytes as the dump shows them as text (16 to a line, "." for
# the line ends), joined into one line.
text=$("$objdump" -s -j .rsrc "$exe" |
  sed -n 's/^ [0-9a-f]* [0-9a-f ]\{35\}  //p' | tr -d '\n')
declaration='<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'
case $text in
  *"$declaration"*) echo "vtrim.exe declares longPathAware in its manifest" ;;
  *)
    echo "$text" >&2
    echo "FAIL: the manifest of $exe does not declare longPathAware true" >&2
    exit 1
    ;;
esac
