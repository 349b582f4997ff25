#!/bin/bash
# run.sh BUILD_DIR: the Debian package from end to end, as root on Debian.
#
#   1. cpack -G DEB in BUILD_DIR makes taverix_<version>_<arch>.deb;
#   2. its files are exactly expected-files.txt under /usr, its control
#      fields are filled in, its binary is stripped;
#   3. lintian finds no error (everything it says is shown);
#   4. apt-get installs it, with the debconf answer "no" to the Taverix
#      repository preseeded, so that this machine's APT sources stay as they
#      are (repository.sh tries the repository, in disposable roots); the
#      installed desktop entry and metadata pass their validators; the
#      AppArmor profile is in /etc/apparmor.d where the parser knows its ABI
#      (4.0), and nowhere else;
#   5. tests/e2e/installed.test.mjs runs against /usr/bin/taverix on the
#      end-to-end rig (its helper programs come from BUILD_DIR);
#   6. apt-get purges it, and nothing of it is left (its debconf answer
#      neither).
#
# The package is purged again however the run ends. Each step's time is
# printed.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
package=taverix
work=$(mktemp -d "${TMPDIR:-/tmp}/taverix-package.XXXXXX")

installed_by_us=0
preseeded=0
cleanup() {
  if [ $installed_by_us -eq 1 ] && dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q installed; then
    echo "== purging $package after a failure"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $package >/dev/null || true
  fi
  # The preseeded answer, where the package never got to purge it.
  if [ $preseeded -eq 1 ] && ! dpkg-query -W $package >/dev/null 2>&1; then
    echo PURGE | debconf-communicate $package >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q "install ok installed"; then
  echo "run.sh: $package is already installed on this machine; remove it first" >&2
  exit 1
fi

step_start=
step() {
  [ -z "$step_start" ] || echo "   (took $((SECONDS - step_start)) s)"
  step_start=$SECONDS
  echo "== $*"
}
failures=0
problem() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expected() { sed -e '/^#/d' -e '/^$/d' "$here/expected-files.txt"; }

step "cpack -G DEB"
rm -f "$build"/${package}_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/${package}_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb; cpack made: $(ls "$build"/*.deb 2>/dev/null)" >&2; exit 1; }
echo "$deb ($(stat -c %s "$deb") bytes)"

step "contents and control fields"
# dpkg-deb -c: "perms owner/group size date time ./path"; folders end in /.
dpkg-deb -c "$deb" >"$work/contents"
awk '{ print $6 }' "$work/contents" >"$work/paths"
if grep -v -e '^\./$' -e '^\./usr/' "$work/paths"; then problem "the entries above are outside /usr"; fi
if ! diff -u <(expected | sed 's|^|./usr/|' | sort) <(grep -v '/$' "$work/paths" | sort); then
  problem "package files differ from tests/package/expected-files.txt (-expected +packaged)"
fi
if awk '$2 != "root/root"' "$work/contents" | grep .; then problem "entries above not owned by root"; fi

field() { dpkg-deb -f "$deb" "$1"; }
for check in "Package=$package" "Version=$version" "Architecture=$(dpkg --print-architecture)" \
             "Section=web" "Priority=optional" "Homepage=https://taverix.com" \
             "Maintainer=Taverix <desktop@taverix.com>"; do
  [ "$(field "${check%%=*}")" = "${check#*=}" ] || problem "${check%%=*} is \"$(field "${check%%=*}")\""
done
depends=$(field Depends)
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libnotify4; do
  [[ ", $depends," == *", $library "* ]] || problem "Depends lacks $library: $depends"
done
[[ ", $depends," == *", hunspell-en-us | hunspell-dictionary,"* ]] ||
  problem "Depends lacks a spelling dictionary: $depends"
# debconf asks about the Taverix repository, ucf keeps its source file.
for dependency in "debconf (>= 0.5) | debconf-2.0" ucf; do
  [[ ", $depends," == *", $dependency,"* ]] || problem "Depends lacks $dependency: $depends"
done
# A short description and a long one under it.
[ "$(field Description | wc -l)" -ge 2 ] || problem "no long description: $(field Description)"

dpkg-deb -x "$deb" "$work/root"
if readelf -S "$work/root/usr/bin/taverix" | grep -q -e '\.symtab' -e '\.debug_'; then
  problem "usr/bin/taverix is not stripped"
fi

step "lintian"
# Everything lintian says is shown; only errors fail.
lintian --display-info --pedantic --fail-on error "$deb" || problem "lintian reports errors"

step "apt-get install (the answer no to the Taverix repository)"
preseeded=1
echo "$package $package/add-repository boolean false" | debconf-set-selections
installed_by_us=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt-install.log" 2>&1 ||
  { cat "$work/apt-install.log"; exit 1; }
dpkg-query -W -f='${Status} ${Version}\n' $package
[ ! -e /etc/apt/sources.list.d/taverix.sources ] || problem "the answer no left /etc/apt/sources.list.d/taverix.sources"

step "validators on the installed files"
out=$(desktop-file-validate /usr/share/applications/com.taverix.desktop.desktop 2>&1) && [ -z "$out" ] ||
  problem "desktop-file-validate: $out"
appstreamcli validate --no-net /usr/share/metainfo/com.taverix.desktop.metainfo.xml ||
  problem "appstreamcli validate"

step "the AppArmor profile"
# postinst puts it into /etc/apparmor.d only where the parser knows its ABI.
if [ -e /etc/apparmor.d/abi/4.0 ]; then
  cmp -s /usr/share/taverix/apparmor/taverix /etc/apparmor.d/taverix ||
    problem "postinst did not install /etc/apparmor.d/taverix"
elif [ -e /etc/apparmor.d/taverix ]; then
  problem "/etc/apparmor.d/taverix installed for a parser without abi 4.0"
fi

step "tests/e2e/installed.test.mjs against /usr/bin/taverix"
TAVERIX_BIN=/usr/bin/taverix \
TAVERIX_XCLOSE=$build/tests/e2e/taverix-xclose \
NOTIFY_RECORDER=$build/tests/notify-recorder/notify-recorder \
TAVERIX_ICON_LOOKUP=$build/tests/package/taverix-icon-lookup \
TAVERIX_E2E_ARTIFACTS=$build/tests/e2e/artifacts \
  "$source_dir/tests/e2e/run-e2e.sh" "$source_dir/tests/e2e/installed.test.mjs" ||
  problem "installed.test.mjs"

step "apt-get purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $package >"$work/apt-purge.log" 2>&1 ||
  { cat "$work/apt-purge.log"; exit 1; }
installed_by_us=0
if dpkg -L $package >/dev/null 2>&1; then problem "dpkg still lists files of $package"; fi
if dpkg-query -W -f='${Status}\n' $package 2>/dev/null | grep -v -x -e 'unknown ok not-installed' -e 'purge ok not-installed' | grep .; then
  problem "dpkg still knows $package in the state above"
fi
while read -r path; do
  [ ! -e "/usr/$path" ] || problem "/usr/$path is left after removal"
done < <(expected)
[ ! -e /etc/apparmor.d/taverix ] || problem "/etc/apparmor.d/taverix is left after removal"
[ -z "$(debconf-show $package 2>/dev/null)" ] || problem "debconf still knows: $(debconf-show $package)"
preseeded=0
left=$(find /usr/share/icons -name 'com.taverix.desktop.*' 2>/dev/null)
[ -z "$left" ] || problem "icons left after removal: $left"

step "done"
if [ $failures -ne 0 ]; then
  echo "package checks: $failures failed" >&2
  exit 1
fi
echo "package checks: all passed"
