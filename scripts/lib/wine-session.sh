# Sourced by the scripts that run Windows programs under Wine in the project's
# own prefix: one persistent wineserver for the whole run, stopped when the
# script ends. Without it, the server and the background services that each
# program would start keep CTest's output pipes open and CTest waits for ever.
# A server already up (an earlier step's, still stopping) is stopped and
# waited for first: a server on its way out takes the new run's programs
# down with it. The server writes
# to its own log, never into the output the test command reads.
export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX" build/logs
stop_wineserver() {
  wineserver -k >/dev/null 2>&1
  timeout 60 wineserver -w
}
stop_wineserver
# A new or outdated prefix is set up by a session of its own, waited for to
# its end, before the tests' session starts: set up while tests ran, the
# prefix lacked the system's crypto provider for a while (data protection
# failed with NTE_KEYSET_NOT_DEF) and services came and went under them.
scripts/wine-run cmd /c exit >/dev/null 2>&1 || true
timeout 300 wineserver -w
wineserver -p >"build/logs/wineserver-$(basename "$0").log" 2>&1
trap stop_wineserver EXIT
# A throw-away program starts the session's system services before the
# first test.
scripts/wine-run cmd /c exit >/dev/null 2>&1 || true
# Wine links the user's Downloads folder to the Unix home folder; the tests
# that save into the real Downloads folder get one inside the prefix instead.
downloads="$WINEPREFIX/drive_c/users/$(id -un)/Downloads"
if [ -L "$downloads" ]; then
  rm "$downloads" && mkdir "$downloads"
fi
