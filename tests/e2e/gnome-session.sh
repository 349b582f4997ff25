#!/bin/bash
# gnome-session.sh DIR COMMAND [ARGS...]: a headless GNOME Shell session for
# one end-to-end test file, and COMMAND run inside it. run-e2e.sh --gnome
# starts it as pid 1 of a pid and mount namespace of its own (unshare --pid
# --fork --mount --mount-proc): the shell finds a notification's app by the
# sender's pid, so the test and the programs it starts live in the same
# namespace, and everything in it ends with this script.
#
# With TAVERIX_E2E_GNOME_EXTENSIONS=1 (run-e2e.sh --extensions) the shell
# runs the desktop's two common extensions, Debian's packages of the dock
# and of the StatusNotifierItem host (a tray in the top bar), the dock fixed
# on screen; without it the plain shell starts, a little faster.
#
# DIR (made here) holds the session's home, XDG folders (the runtime 0700),
# its bus configurations and logs. The session has an empty system bus that
# allows everything (the shell asks it for services it can do without), a
# session bus without service folders (run-e2e.sh's session.conf: nothing
# installed is activated: the shell's notification service is started
# here), settings in a key file (no dconf service to activate), and the
# shell, on a virtual monitor of TAVERIX_E2E_SCREEN (1280x800 unless set),
# with --unsafe-mode, which org.gnome.Shell.Eval needs. COMMAND runs with
# WAYLAND_DISPLAY (the socket's absolute path), GDK_BACKEND=wayland,
# DBUS_SESSION_BUS_ADDRESS and TAVERIX_E2E_DISPLAY=gnome; its status is
# this script's.
set -u
dir=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

# Nothing mounted here reaches the machine; /run/systemd hidden, or the shell
# takes logind for granted and ends on the missing system services.
mount --make-rprivate /
[ -d /run/systemd ] && mount -t tmpfs tmpfs /run/systemd

# data/applications is there from the start, so that the shell watches it:
# a desktop file a test installs there is an app the shell knows.
mkdir -p "$dir/home" "$dir/config/glib-2.0/settings" "$dir/data/applications" "$dir/cache"
mkdir -m 700 "$dir/runtime"
cat >"$dir/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# No animations: what a test reads or clicks is where it ends up at once.
cat >"$dir/config/glib-2.0/settings/keyfile" <<'CONF'
[org/gnome/desktop/interface]
enable-animations=false
CONF
if [ "${TAVERIX_E2E_GNOME_EXTENSIONS:-}" = 1 ]; then
  cat >>"$dir/config/glib-2.0/settings/keyfile" <<'CONF'

[org/gnome/shell]
disable-user-extensions=false
enabled-extensions=['dash-to-dock@micxgx.gmail.com', 'ubuntu-appindicators@ubuntu.com']

[org/gnome/shell/extensions/dash-to-dock]
dock-fixed=true
CONF
fi

fail() {
  echo "gnome-session: $1" >&2
  [ -f "$dir/shell.log" ] && cat "$dir/shell.log" >&2
  exit 1
}

# await WHAT CHECK: runs CHECK every 0.1 s for up to 20 s.
await() {
  for _ in $(seq 200); do
    "${@:2}" && return 0
    sleep 0.1
  done
  fail "$1 did not start"
}

dbus-daemon --config-file="$dir/system.conf" --nofork --print-address=3 3>"$dir/system.address" \
  >"$dir/system-bus.log" 2>&1 &
dbus-daemon --config-file="$here/session.conf" --nofork --print-address=3 3>"$dir/session.address" \
  >"$dir/session-bus.log" 2>&1 &
await "the system bus" test -s "$dir/system.address"
await "the session bus" test -s "$dir/session.address"

export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$dir/system.address")
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/session.address")
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
export XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/runtime"
unset DISPLAY WAYLAND_DISPLAY
(cd "$HOME" && exec env XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile \
  gnome-shell --headless --wayland --no-x11 --virtual-monitor "${TAVERIX_E2E_SCREEN:-1280x800}" --unsafe-mode) \
  >"$dir/shell.log" 2>&1 &

shell_ready() {
  [ -S "$XDG_RUNTIME_DIR/wayland-0" ] &&
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.gnome.Shell.Eval '!Main.layoutManager._startingUp' 2>/dev/null | grep -q "true, 'true'"
}
await "gnome-shell" shell_ready

# The shell's notification service: its own program (a D-Bus service that
# the bus would start on the shell's first call, had it service folders),
# which owns org.freedesktop.Notifications and hands each call to the shell.
gjs /usr/share/gnome-shell/org.gnome.Shell.Notifications >"$dir/notifications.log" 2>&1 &
notifications_ready() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null | grep -q true
}
await "the shell's notification service" notifications_ready

export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/wayland-0" GDK_BACKEND=wayland TAVERIX_E2E_DISPLAY=gnome
"$@"
