#!/bin/bash
# check-apparmor.sh PROFILE: the AppArmor profile the package ships, checked
# by the system's AppArmor parser without loading it (apparmor_parser -QK).
#
# The profile is written for AppArmor 4.0 (`abi <abi/4.0>,` and the `userns,`
# rule, which Ubuntu 24.04 needs for user namespaces). A parser that knows
# that ABI parses it as shipped. Debian 12's parser (3.0) knows neither: it
# cannot open abi/4.0 and takes `userns,` for a syntax error. There the
# profile's own lines are checked as text, and the rest of it (the tunables,
# the profile's name, attachment and flags, the local include) is parsed
# with the newest ABI that parser has and without the userns rule.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PROFILE" >&2
  exit 2
fi
profile=$1
parser=$(command -v apparmor_parser || echo /usr/sbin/apparmor_parser)
[ -x "$parser" ] || { echo "FAIL: no apparmor_parser (package apparmor)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/taverix-apparmor.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
for line in 'abi <abi/4.0>,' 'include <tunables/global>' \
            'profile taverix /usr/bin/taverix flags=(unconfined) {' '  userns,' \
            '  include if exists <local/taverix>'; do
  grep -qxF -- "$line" "$profile" || { echo "FAIL: the profile lacks the line: $line" >&2; status=1; }
done

parse() {
  # -Q: no kernel load; -K: no cache. Its notice about the kernel's missing
  # interface is no failure.
  "$parser" -QK -- "$1" 2>&1 | grep -v 'Cache read/write disabled' || true
  "$parser" -QK -- "$1" >/dev/null 2>&1
}

version=$("$parser" --version | sed -n '1s/.*version //p')
if [ -e /etc/apparmor.d/abi/4.0 ]; then
  parse "$profile" || { echo "FAIL: apparmor_parser $version rejects the profile" >&2; status=1; }
  [ $status -eq 0 ] && echo "apparmor profile OK: parsed as shipped by apparmor_parser $version"
else
  abi=$(ls /etc/apparmor.d/abi | grep -E '^[0-9]+\.[0-9]+$' | sort -V | tail -1)
  sed -e "s|^abi <abi/4.0>,|abi <abi/$abi>,|" -e '/^  userns,$/d' "$profile" >"$work/taverix"
  parse "$work/taverix" ||
    { echo "FAIL: apparmor_parser $version rejects the profile's rules (abi $abi, without userns)" >&2; status=1; }
  [ $status -eq 0 ] && echo "apparmor profile OK: apparmor_parser $version (no abi 4.0) parsed it with abi $abi," \
    "without the userns rule, which needs a 4.0 parser"
fi
exit $status
