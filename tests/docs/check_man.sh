#!/bin/sh
# Renders the manual page the way man(1) and groff do and fails on any
# warning, so a typo in a macro or a line that cannot be set shows up here
# rather than on a user's terminal.
#
# Usage: check_man.sh PAGE
# Exits 77 (reported as skipped) when neither groff nor man is installed.

page=${1:?usage: check_man.sh PAGE}
[ -f "$page" ] || { echo "no such page: $page" >&2; exit 1; }

# The page holds UTF-8 Japanese text: render for a UTF-8 terminal whatever
# the caller's locale, as a user's man does.
export LC_ALL=C.UTF-8

checked=0
status=0

if command -v groff >/dev/null 2>&1; then
  checked=1
  warnings=$(groff -man -k -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff warns about $page:" >&2
    echo "$warnings" >&2
    status=1
  fi
fi

if command -v man >/dev/null 2>&1; then
  checked=1
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man warns about $page:" >&2
    echo "$warnings" >&2
    status=1
  fi
fi

if [ "$checked" -eq 0 ]; then
  echo "neither groff nor man is installed: not checked"
  exit 77
fi
exit "$status"
