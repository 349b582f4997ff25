#!/bin/bash
# run.sh [--worktree] [--keep DIR]: the README's two commands for a fresh
# Debian 12 machine, run as written in a fresh minimal Debian 12 root
# (debootstrap --variant=minbase bookworm), as a newcomer would: first the
# one that installs, builds and runs the app, then the one that installs,
# builds and runs the tests, in the same clone.
#
#   - The root is made with this machine's Debian mirror (its apt sources)
#     and made the / of a private mount namespace, with /proc, /sys, /dev,
#     a fresh /run and this machine's /tmp.
#   - The clone is `git clone` of this repository's HEAD (--worktree: the
#     work tree's tracked and untracked files instead, uncommitted changes
#     included).
#   - The first command's last step runs the app, which needs a display:
#     an Xvfb screen of this machine's is shared with the root (its socket
#     only; nothing of Xvfb is installed there). The step passes when the
#     app's window is mapped on that screen; a screenshot of it is kept,
#     then the app is ended.
#   - Each command's wall time is printed.
#
# Needs root, debootstrap, Xvfb, xdotool and ImageMagick on this machine
# (tools/install-deps.sh --test, then apt-get install debootstrap), and the
# network to the Debian mirror. Not a ctest entry: it takes 20 to 40
# minutes and downloads about a gigabyte. With --keep DIR the root is made
# in DIR (or reused, when DIR holds a root made before from a fresh one)
# and kept afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
worktree=0 keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --worktree) worktree=1 ;;
    --keep) keep=$2; shift ;;
    *) echo "usage: $0 [--worktree] [--keep DIR]" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" = 0 ] || { echo "run.sh: needs root (mount namespaces, pivot_root)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/taverix-fresh.XXXXXX")
root=${keep:-$work/root}
xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$keep" ] || rm -rf "$root"
  rm -rf "$work"
}
trap cleanup EXIT

elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { d = e - s; printf "%d:%04.1f", int(d / 60), d - 60 * int(d / 60) }'; }
now() { date +%s.%N; }

# ------------------------------------------------------------ the root
# The Debian mirror this machine's apt uses (deb822 or one-line sources).
mirror=$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list \
  | grep -oE 'https?://[^ ]+/debian/?' | grep -v security | head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "== debootstrap --variant=minbase bookworm from $mirror"
  mkdir -p "$root"
  t=$(now)
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { cat "$work/debootstrap.log"; exit 1; }
  echo "   $(elapsed "$t" "$(now)")"
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian*}/debian-security bookworm-security main
EOF
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

rm -rf "$root/root/taverix"
if [ $worktree = 1 ]; then
  mkdir -p "$root/root/taverix"
  (cd "$source_dir" && git ls-files -coz --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$root/root/taverix"
else
  git clone -q --no-local "$source_dir" "$root/root/taverix"
fi

# ------------------------------------------------------------ a display
display=
for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || { display=$n; break; }; done
Xvfb ":$display" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# The README's command lines: the first two indented ones of the "fresh
# Debian 12 machine" section.
mapfile -t commands < <(awk '/^## On a fresh Debian 12 machine/ { on = 1; next }
  on && /^## / { exit } on && /^    [^ ]/ { sub(/^    /, ""); print }' "$source_dir/README.md")
[ ${#commands[@]} -ge 2 ] || { echo "run.sh: the README's two commands not found" >&2; exit 1; }

# in_root SCRIPT: runs bash SCRIPT as root in the root, in /root/taverix,
# inside a mount namespace of its own whose / the root becomes (pivot_root,
# not chroot: the tests make mounts of their own and read other processes'
# /proc/PID/exe, which a chroot inside a larger / gets wrong). /tmp is this
# machine's: X servers started there (the tests' own) pick a free display
# by the lock files in /tmp and by the sockets, which the root then shares
# with this machine's (the abstract ones are in the one network namespace),
# so they never take one another's.
in_root() {
  unshare --mount --propagation private bash -c '
    root=$1 display=$2 script=$3
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/run"
    mount --bind /tmp "$root/tmp"
    cd "$root" && mkdir -p .old-root && pivot_root . .old-root && umount -l /.old-root && rmdir /.old-root
    exec /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      TERM=dumb LANG=C.UTF-8 DISPLAY=":$display" bash -c "cd /root/taverix && $script"
  ' in_root "$root" "$display" "$1"
}

# ------------------------------------------------------------ first command
echo "== ${commands[0]}"
t=$(now)
in_root "${commands[0]}" >"$work/first.log" 2>&1 &
first=$!
window=
while kill -0 $first 2>/dev/null; do
  window=$(DISPLAY=":$display" xdotool search --onlyvisible --name '^Taverix$' 2>/dev/null | head -1 || true)
  [ -z "$window" ] || break
  sleep 1
done
if [ -z "$window" ]; then
  wait $first || true
  tail -50 "$work/first.log"
  echo "== the first command ended without showing the app's window" >&2
  exit 1
fi
echo "   the app's window is up after $(elapsed "$t" "$(now)")"
sleep 3
shot=${TAVERIX_FRESH_SCREENSHOT:-$source_dir/build/fresh-first-window.png}
mkdir -p "$(dirname "$shot")"
DISPLAY=":$display" import -window "$window" "$shot" && echo "   screenshot: $shot"
pkill -f -TERM '^build/app/taverix' 2>/dev/null || true
kill -- "$first" 2>/dev/null || true
wait $first 2>/dev/null || true
grep -E '^\[[0-9]+/[0-9]+\]' "$work/first.log" | tail -1 || true

# ------------------------------------------------------------ second command
echo "== ${commands[1]}"
t=$(now)
rc=0
in_root "${commands[1]}" >"$work/second.log" 2>&1 || rc=$?
echo "   $(elapsed "$t" "$(now)"), status $rc"
grep -E 'tests passed|tests failed|Total Test time|\*\*\*|Failed|Not Run|Skipped' "$work/second.log" | tail -40 || true
[ $rc -eq 0 ] || { tail -200 "$work/second.log"; exit $rc; }
