#!/bin/bash
# run-e2e.sh TEST.mjs: run one end-to-end test file on its own X server and
# its own D-Bus session bus, and end every process it started.
#
# Xvfb picks a free display itself (-displayfd) and keeps running when its
# last client leaves (-noreset: a reset between two launches refuses the
# next one's connection). The test runs under node's
# test runner inside dbus-run-session with a bus configuration that has no
# service folders. Every process started here carries TAVERIX_E2E_RUN in its
# environment; whatever still carries it when the test is over (a web view
# left behind by a crashed test, say) is killed, and nothing else.
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 TEST.mjs" >&2
  exit 2
fi
test_file=$1
here=$(cd "$(dirname "$0")" && pwd)

for tool in Xvfb xwininfo xprop xdotool dbus-run-session node openssl unshare; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-e2e: missing tool: $tool" >&2
    exit 1
  fi
done

run_id="$$-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
export TAVERIX_E2E_RUN=$run_id
workdir=$(mktemp -d "${TMPDIR:-/tmp}/taverix-run-e2e.XXXXXX")
xvfb_pid=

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
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  end_marked
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The X server: a screen larger than the window, no TCP.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$workdir/display" \
  >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 100); do
  display=$(tr -dc '0-9' <"$workdir/display")
  if [ -n "$display" ] && DISPLAY=":$display" xwininfo -root >/dev/null 2>&1; then
    break
  fi
  display=
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "run-e2e: Xvfb did not start:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"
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

dbus-run-session --config-file="$here/session.conf" -- \
  node --test --test-reporter=spec "$test_file"
status=$?

if [ -n "$reports" ] && [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "run-e2e: sanitizer report $report:" >&2
    cat "$report" >&2
  done
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
