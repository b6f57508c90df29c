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
  wine=wine64
elif [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
else
  wine=wine
fi
if command -v wineserver >/dev/null 2>&1; then
  wineserver=wineserver
else
  wineserver=/usr/lib/wine/wineserver
fi

# Wine's server and its service processes outlive the program they were
# started for and keep what it had open, its standard output among them, so
# that a reader of that output would wait for them to end. They are started
# here first with nothing of the caller's open, and stay a minute for the
# next run.
"$wineserver" -p60 </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
exec "$wine" "$@"
