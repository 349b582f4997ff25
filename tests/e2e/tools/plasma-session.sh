#!/bin/bash
# plasma-session.sh COMMAND [ARGS...]: KDE Plasma's X11 session on the
# display and session bus it is given (run-e2e.sh --plasma starts both),
# then COMMAND. Starts the window manager (kwin_x11) and the shell
# (plasmashell: its panel with the task manager and the system tray, the
# notification server, the launcher-entry reader); the bus activates what
# they ask for (kded5 with the StatusNotifierWatcher, the activity manager).
# Waits until each of the names a test talks to has an owner and the panel
# is up, then runs COMMAND with TAVERIX_E2E_KWIN_LOG naming the file where
# kwin_x11 writes what its scripts print. Ends with COMMAND's status;
# run-e2e.sh ends the rest.
set -u
log_dir=${TAVERIX_E2E_PLASMA_LOGS:?}
export TAVERIX_E2E_KWIN_LOG=$log_dir/kwin.log

has_owner() { gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
  -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true; }

# await NAME PID LOG CHECK: CHECK every 0.1 s for up to 30 s; the run stops
# with the log when it never succeeds or the program ends.
await() {
  local name=$1 pid=$2 log=$3
  shift 3
  for _ in $(seq 300); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "plasma-session: $name did not come up:" >&2
  tail -n 40 "$log" >&2
  exit 1
}

kwin_x11 --replace >"$TAVERIX_E2E_KWIN_LOG" 2>&1 &
kwin=$!
await kwin_x11 "$kwin" "$TAVERIX_E2E_KWIN_LOG" has_owner org.kde.KWin

plasmashell >"$log_dir/plasmashell.log" 2>&1 &
shell=$!
ready() {
  local name
  for name in org.freedesktop.Notifications org.kde.StatusNotifierWatcher com.canonical.Unity; do
    has_owner "$name" || return 1
  done
  # The panel is up once the work area the window manager publishes is
  # less high than the screen.
  local area screen
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= [0-9]*, [0-9]*, [0-9]*, \([0-9]*\).*/\1/p')
  screen=$(xwininfo -root | awk '/Height:/ {print $2}')
  [ -n "$area" ] && [ "$area" -lt "$screen" ]
}
await plasmashell "$shell" "$log_dir/plasmashell.log" ready

"$@"
