#!/bin/sh
# Runs a Windows executable under wine, quietly, for the tests of the
# Windows build. The prefix is WINEPREFIX when set (tests/run_all.sh sets a
# temporary one), else one per user in the temporary folder. Wine's error
# messages stay on (its fixme notes do not): when wine cannot start a
# program they are the only account of why.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/mgxrename-wine-$(id -u)}"
: "${WINEDEBUG:=fixme-all}"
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

# Wine maps the page that Windows keeps for its shared user data at the
# fixed address 0x7ffe0000. Its preloader reserves that address before
# anything else is loaded, but Debian's wine64 has no preloader, and the
# kernel puts the loader's heap anywhere in the gigabyte above the loader
# (linked at 0x7d000000). Now and then (a few starts in ten thousand) the
# heap lies over that page, and wine gives up before the program runs
# ("failed to map the shared user data", exit status 1). Without
# address-space randomization the heap starts right after the loader, at
# 0x7d005000, far below the page, at every start. Where the personality
# cannot be set (some containers forbid it), wine starts as it is.
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
  fixed_layout="setarch $(uname -m) -R"
else
  fixed_layout=
fi

# Wine's server and its service processes outlive the program they were
# started for and keep what it had open, its standard output among them, so
# that a reader of that output would wait for them to end. They are started
# here first with nothing of the caller's open, and stay a minute for the
# next run.
"$wineserver" -p60 </dev/null >/dev/null 2>&1
$fixed_layout "$wine" cmd /c exit </dev/null >/dev/null 2>&1
exec $fixed_layout "$wine" "$@"
