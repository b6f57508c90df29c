#!/bin/sh
# Runs a Windows executable under wine, quietly, for the tests of the
# Windows build. The prefix is WINEPREFIX when set (tests/run_all.sh sets a
# temporary one), else one per user in the temporary folder.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/mgxrename-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
# No offer to install Mono or Gecko when the prefix is created.
: "${WINEDLLOVERRIDES:=mscoree=;mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if command -v wine64 >/dev/null 2>&1; then
  exec wine64 "$@"
elif [ -x /usr/lib/wine/wine64 ]; then
  exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"
