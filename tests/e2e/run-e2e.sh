#!/bin/bash
# run-e2e.sh [--netns] [--wayland | --seatless | --gnome [--extensions] |
# --plasma] [--screen WxH] TEST.mjs: run one end-to-end test file on its own
# X server (or, with --wayland, its own headless Wayland compositor; with
# --seatless, one without an input seat; with --gnome, a real headless GNOME
# Shell, and with --gnome --extensions that shell running its dock and tray
# extensions; with --plasma, an X server with KDE Plasma's session on it)
# and its own D-Bus session bus, and end every process it started. The
# screen (Xvfb's, the compositor's output) is 1920x1080 (GNOME's 1280x800)
# unless --screen gives another size.
# run-e2e.sh [--wayland] [--screen WxH] -- COMMAND [ARGS...]: run a command
# there instead (bench/run --wayland does).
# --netns runs all of it (buses, test; an X server stays in the machine's
# namespace, below) in a network namespace of its own: loopback, and a veth pair whose two ends both stay inside it, with a
# default route through it, which a test takes away and gives back
# (TAVERIX_E2E_DEFAULT_ROUTE holds the route's `ip route` words) so that
# the app's network monitor sees the network go and come back. No traffic
# leaves the namespace.
#
# Xvfb picks a free display itself (-displayfd) and keeps running when its
# last client leaves (-noreset: a reset between two launches refuses the
# next one's connection). The test runs under node's
# test runner inside dbus-run-session with a bus configuration that has no
# service folders.
#
# The Wayland compositor is sway on its headless backend: it has an input
# seat (popups, keys through tools/wl-keys.c, clicks through its own seat commands),
# reports each window's app_id and geometry (swaymsg -t get_tree) and takes
# screenshots (grim); weston's headless backend has no seat, so GTK shows no
# popup there: --seatless runs it (as root, pixman renderer) for the tests of
# what the app does on a display without a seat. sway refuses to run as root, so it runs as nobody in a
# runtime folder of its own; the programs under test, as root, reach it by
# the socket's absolute path in WAYLAND_DISPLAY, with GDK_BACKEND=wayland
# and no DISPLAY. lib/display.mjs gives the test file the helpers of the
# display it runs on.
#
# --gnome runs Debian's gnome-shell headless in a session of its own
# (gnome-session.sh, pid 1 of a pid and mount namespace that the test and
# the programs it starts share: the shell finds a notification's app by the
# sender's pid); the shell is the display, the session bus's notification
# server and, through org.gnome.Shell.Eval, what the test reads and clicks
# with (lib/gnome.mjs).
#
# --plasma: Xvfb, then on the test's bus kwin_x11 and plasmashell
# (tools/plasma-session.sh), with folders of their own (a fresh
# configuration: the default panel, at the screen's bottom edge) and the
# app's desktop entry and icons (TAVERIX_ICONS, the build's hicolor folder)
# in a data folder on XDG_DATA_DIRS, where the task manager finds them. The
# bus there may start the session services Plasma asks for (kded5, the
# activity manager; service files of the system linked into a folder of the
# run's own), nothing else.
#
# Every process started here carries TAVERIX_E2E_RUN in its environment;
# whatever still carries it when the test is over (a web view left behind
# by a crashed test, say) is killed, and nothing else.
set -u

all_args=("$@")
wayland=
netns=
plasma=
screen=
extensions=
while [ $# -gt 0 ]; do
  case "$1" in
    --netns) netns=1; shift ;;
    --wayland) wayland=sway; shift ;;
    --seatless) wayland=weston; shift ;;
    --gnome) wayland=gnome; shift ;;
    --plasma) plasma=1; shift ;;
    --extensions) extensions=1; shift ;;
    --screen)
      if ! [[ "${2:-}" =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]]; then
        echo "run-e2e: --screen takes WIDTHxHEIGHT (e.g. 1366x768), not '${2:-}'" >&2
        exit 2
      fi
      screen=$2
      shift 2
      ;;
    *) break ;;
  esac
done
# GNOME's session opens the size of a common laptop's screen by default.
[ -n "$screen" ] || { [ "$wayland" = gnome ] && screen=1280x800 || screen=1920x1080; }
screen_width=${screen%x*}
screen_height=${screen#*x}
if [ "${1:-}" = -- ] && [ $# -ge 2 ]; then
  shift
  command=("$@")
elif [ $# -eq 1 ]; then
  command=(node --test --test-reporter=spec "$1")
else
  echo "usage: $0 [--netns] [--wayland | --seatless | --gnome [--extensions] | --plasma] [--screen WxH] TEST.mjs | $0 [--netns] [--wayland | --seatless | --gnome [--extensions] | --plasma] [--screen WxH] -- COMMAND [ARGS...]" >&2
  exit 2
fi
if [ -n "$extensions" ] && [ "$wayland" != gnome ]; then
  echo "run-e2e: --extensions is an option of --gnome" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

if [ -n "$netns" ] && ! command -v ip >/dev/null; then
  echo "run-e2e: ip (iproute2) not found; tools/install-deps.sh --test installs it" >&2
  exit 1
fi
if [ -n "$netns" ] && [ -z "${TAVERIX_E2E_DEFAULT_ROUTE:-}" ]; then
  # This shell stays behind in the machine's network namespace, which the
  # X server joins (start_xvfb): in a namespace of its own, Xvfb's check for
  # a free display sees none of the other servers' abstract sockets and takes
  # a number whose socket file another server owns, so that a client
  # reaching it by the file (a confined web process) reaches the wrong one.
  unshare -n -- env TAVERIX_E2E_DEFAULT_ROUTE="default via 10.77.0.2 dev taverix0" \
    TAVERIX_E2E_HOST_NETNS="/proc/$$/ns/net" "$here/run-e2e.sh" "${all_args[@]}" &
  inner=$!
  trap 'kill -TERM "$inner" 2>/dev/null' TERM INT HUP
  while :; do
    wait "$inner"
    status=$?
    kill -0 "$inner" 2>/dev/null || exit "$status"
  done
fi
if [ -n "$netns" ]; then
  ip link set lo up &&
    ip link add taverix0 type veth peer name taverix1 &&
    ip addr add 10.77.0.1/24 dev taverix0 &&
    ip link set taverix0 up && ip link set taverix1 up &&
    ip route add $TAVERIX_E2E_DEFAULT_ROUTE || {
    echo "run-e2e: cannot set up the network namespace" >&2
    exit 1
  }
fi

tools=(dbus-run-session node openssl unshare)
if [ "$wayland" = sway ]; then
  tools+=(sway swaymsg grim wtype runuser)
elif [ "$wayland" = weston ]; then
  tools+=(weston)
elif [ "$wayland" = gnome ]; then
  tools+=(gnome-shell gjs dbus-daemon gdbus)
else
  tools+=(Xvfb xwininfo xprop xdotool)
  [ -n "$plasma" ] && tools+=(kwin_x11 plasmashell gdbus import)
fi
if [ -n "$plasma" ] && [ -n "$wayland" ]; then
  echo "run-e2e: --plasma runs on X11, not with --$([ "$wayland" = sway ] && echo wayland || echo "$wayland")" >&2
  exit 2
fi
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-e2e: missing tool: $tool" >&2
    exit 1
  fi
done

run_id="$$-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
export TAVERIX_E2E_RUN=$run_id
workdir=$(mktemp -d "${TMPDIR:-/tmp}/taverix-run-e2e.XXXXXX")
xvfb_pid=
sway_pid=
weston_pid=

# Ends every process whose environment carries this run's marker.
end_marked() {
  local pid env
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    if { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qx "TAVERIX_E2E_RUN=$run_id"; then
      kill -KILL "$pid" 2>/dev/null
    fi
  done
}

cleanup() {
  local pid
  for pid in $xvfb_pid $sway_pid $weston_pid; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  end_marked
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# await_start NAME PID LOG READY: runs READY (which succeeds once the server
# answers) every 0.1 s for up to 10 s; when it never does, or the server
# ends, the run stops showing the server's log.
await_start() {
  local name=$1 pid=$2 log=$3 ready=$4
  for _ in $(seq 100); do
    "$ready" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "run-e2e: $name did not start:" >&2
  cat "$log" >&2
  exit 1
}

display=
xvfb_ready() {
  display=$(tr -dc '0-9' <"$workdir/display")
  [ -n "$display" ] && DISPLAY=":$display" xwininfo -root >/dev/null 2>&1
}

start_xvfb() {
  # A screen larger than the window unless --screen says otherwise, no TCP.
  ${TAVERIX_E2E_HOST_NETNS:+nsenter --net="$TAVERIX_E2E_HOST_NETNS"} \
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$workdir/display" \
    >"$workdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  await_start Xvfb "$xvfb_pid" "$workdir/xvfb.log" xvfb_ready
  export DISPLAY=":$display"
  export TAVERIX_E2E_DISPLAY=x11
}

socket=
ipc=
sway_ready() {
  socket=$(find "$workdir/sway" -maxdepth 1 -type s -name 'wayland-*' | head -n1)
  ipc=$(find "$workdir/sway" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
  [ -n "$socket" ] && [ -n "$ipc" ] && SWAYSOCK=$ipc swaymsg -t get_outputs >/dev/null 2>&1
}

start_sway() {
  # nobody passes through the work folder into a runtime folder of its own.
  chmod 711 "$workdir"
  local runtime="$workdir/sway"
  mkdir -m 700 "$runtime"
  echo "output HEADLESS-1 resolution $screen position 0 0" >"$workdir/sway.conf"
  cat >>"$workdir/sway.conf" <<'EOF'
# Windows float, so they keep the size they ask for, as on a desktop.
for_window [app_id=".*"] floating enable
# No border or title bar of sway's: a window's size is its surface's.
default_border none
default_floating_border none
# A window that brings an activation token gets the focus.
focus_on_window_activation focus
xwayland disable
EOF
  chmod 644 "$workdir/sway.conf"
  chown nobody "$runtime"
  (cd "$runtime" && exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" HOME="$runtime" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    runuser -u nobody -- sway -c "$workdir/sway.conf") >"$workdir/sway.log" 2>&1 &
  sway_pid=$!
  await_start sway "$sway_pid" "$workdir/sway.log" sway_ready
  unset DISPLAY
  export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc GDK_BACKEND=wayland
  # A virtual keyboard that stays for the whole run: the headless seat has
  # none of its own, and one that came and went with each call of the key tool would
  # take the keyboard away from the clients between keys (and could go
  # before a client had bound it).
  # (Not a job of this shell: the clean-up below ends it like any other
  # process of the run, without a word.)
  (wtype -s 86400000 >"$workdir/wtype.log" 2>&1 &)
  export TAVERIX_E2E_DISPLAY=wayland
}

weston_ready() { [ -S "$workdir/weston/wayland-0" ]; }

start_weston() {
  local runtime="$workdir/weston"
  mkdir -m 700 "$runtime"
  (exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" \
    weston --backend=headless-backend.so --use-pixman --width="$screen_width" --height="$screen_height" \
    --socket=wayland-0 --idle-time=0) >"$workdir/weston.log" 2>&1 &
  weston_pid=$!
  await_start weston "$weston_pid" "$workdir/weston.log" weston_ready
  unset DISPLAY
  export WAYLAND_DISPLAY="$runtime/wayland-0" GDK_BACKEND=wayland
  export TAVERIX_E2E_DISPLAY=seatless
}

# Plasma's folders, its desktop's data (the app's desktop entry and icons)
# and a bus configuration that can start the session services it asks for.
plasma_services=(org.kde.kded5 org.kde.ActivityManager org.kde.kglobalaccel org.kde.kscreen)
start_plasma_folders() {
  local root="$workdir/plasma" name
  mkdir -p "$root/home" "$root/config" "$root/cache" "$root/data" "$root/logs" \
    "$root/share/applications" "$root/services"
  mkdir -m 700 "$root/runtime"
  cp "$here/../../data/com.taverix.desktop.desktop" "$root/share/applications/"
  if [ -n "${TAVERIX_ICONS:-}" ]; then
    mkdir -p "$root/share/icons"
    ln -s "$TAVERIX_ICONS" "$root/share/icons/hicolor"
  fi
  for name in "${plasma_services[@]}"; do
    ln -s "/usr/share/dbus-1/services/$name.service" "$root/services/"
  done
  sed "s|<auth>|<servicedir>$root/services</servicedir>\n  <auth>|" "$here/session.conf" >"$root/session.conf"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
    XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime" \
    XDG_DATA_DIRS="$root/share:/usr/local/share:/usr/share" TAVERIX_E2E_PLASMA_LOGS="$root/logs" \
    XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 \
    DESKTOP_SESSION=plasma QT_ACCESSIBILITY=0 TAVERIX_E2E_DISPLAY=x11
}

case "$wayland" in
  sway) start_sway ;;
  weston) start_weston ;;
  gnome) unset DISPLAY ;;
  *) start_xvfb ;;
esac

export NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS

# A sanitized build (ctest sets TAVERIX_E2E_SANITIZE=1): every report of
# every instrumented program of the run goes to a file in one folder, which
# the harness reads after each test and which must be empty at the end.
reports=
if [ "${TAVERIX_E2E_SANITIZE:-}" = 1 ]; then
  reports="$workdir/sanitizer"
  mkdir "$reports"
  export TAVERIX_E2E_SANITIZER_LOGS="$reports"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$reports/report"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$reports/report"
fi

# A desktop's settings portal on the bus, as desktops have one: the engine's
# confined web process reads the toolkit's settings there (it warns where
# none answers). A test's own fake portal takes the name over from it.
with_portal='if [ -n "${TAVERIX_FAKE_PORTAL:-}" ]; then
  "$TAVERIX_FAKE_PORTAL" --standby >/dev/null &
  gdbus wait --session --timeout 10 org.freedesktop.portal.Desktop
fi
exec "$@"'
if [ "$wayland" = gnome ]; then
  TAVERIX_E2E_SCREEN=$screen TAVERIX_E2E_GNOME_EXTENSIONS=$extensions unshare --pid --fork --mount --mount-proc \
    "$here/gnome-session.sh" "$workdir/gnome" sh -c "$with_portal" sh "${command[@]}"
else
  bus_config="$here/session.conf"
  if [ -n "$plasma" ]; then
    start_plasma_folders
    bus_config="$workdir/plasma/session.conf"
    command=("$here/tools/plasma-session.sh" "${command[@]}")
  fi
  dbus-run-session --config-file="$bus_config" -- sh -c "$with_portal" sh "${command[@]}"
fi
status=$?

if [ -n "$reports" ] && [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "run-e2e: sanitizer report $report:" >&2
    cat "$report" >&2
  done
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
