#!/bin/bash
# repository.sh BUILD_DIR: the Taverix APT repository the package adds, from
# end to end, as root, without touching this machine's own packages or APT
# configuration.
#
#   1. Throw-away keys, made here: the archive key that signs the test
#      repository, another key, and a certificate authority with the
#      certificate of https://apt.taverix.test.
#   2. The package twice, built from a copy of the source tree with the test
#      repository's address and key as the build settings: as it is (0.1.0)
#      and with the version raised as a release raises it (project() and a
#      changelog entry: 0.1.1); then 0.1.1 once more with another address
#      (what a release that moves the repository ships).
#   3. The test repository (apt-ftparchive) holding 0.1.1, served over HTTPS
#      on loopback.
#
# Then each case in a disposable root of its own: an overlay whose lower
# layer is this machine's / (so every dependency of the package is there)
# and whose upper layer is a tmpfs, made the / of private mount, network and
# pid namespaces (pivot_root; loopback only): whatever dpkg and APT change
# there is gone when the case ends, and the only APT source there is the
# package's own. (The lower layer is the live /: nothing may install
# packages on this machine while the cases run.)
#
#   upgrade   0.1.0 installed from its .deb adds the test repository; signed
#             by the other key, APT refuses the repository and nothing is
#             upgraded; signed by the archive key, `apt-get update && apt-get
#             upgrade` under the running app (upgrade.test.mjs) moves to 0.1.1:
#             the app goes on, the next start is 0.1.1, the website data is kept,
#             and so are the admin's changes to the source file.
#   declined  the debconf answer "no", preseeded: no source file, also after
#             an upgrade; dpkg-reconfigure adds it and takes it out again,
#             but not a file of the admin's own under that name.
#   asked     the question is asked only at low priority (a terminal, debconf's
#             teletype frontend): an answer "no" there leaves no source file.
#   kept      conffile rules: an upgrade that moves the repository rewrites a
#             source file the admin left alone, keeps one the admin changed
#             (the package's new one beside it, .ucf-dist) and does not put
#             back one the admin deleted; remove keeps the file, purge takes
#             out the file, the debconf answer and the AppArmor profile.
#
# BUILD_DIR gives the end-to-end rig's helper programs (a build with the
# tests); the packages are built in the work folder. Each step's time is
# printed. With --keep, the work folder (keys, packages,
# repository, logs) is kept and named at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
source_dir=$(cd "$here/../.." && pwd)
host=apt.taverix.test
suite=stable

# ======================================================================
# Inside a disposable root: the cases.
# ======================================================================
failures=0
problem() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
sources=/etc/apt/sources.list.d/taverix.sources
shipped_sources=/usr/share/taverix/apt/taverix.sources
keyring=/usr/share/keyrings/taverix-archive-keyring.gpg
profile=/etc/apparmor.d/taverix

apt_quiet() {
  local log
  log=$(mktemp)
  if ! DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
installed_version() { dpkg-query -W -f='${Status} ${Version}' taverix 2>/dev/null | sed -n 's/^install ok installed //p'; }
answer() { debconf-show taverix 2>/dev/null | sed -n 's/^[* ] taverix\/add-repository: //p'; }

# The root's APT: only the package's source, the test CA trusted for the test
# host, no proxy, and APT's own refusal of unsigned repositories spelt out
# (whatever this machine's configuration says).
prepare_root() {
  rm -f /etc/apt/sources.list
  find /etc/apt/sources.list.d -mindepth 1 -delete
  mkdir -p /usr/local/share/taverix-test
  install -m 0644 "$WORK/tls/ca.pem" /usr/local/share/taverix-test/ca.pem
  cat >/etc/apt/apt.conf.d/99taverix-test <<EOF
Acquire::https::$host::CAInfo "/usr/local/share/taverix-test/ca.pem";
Acquire::https::$host::Proxy "DIRECT";
Acquire::AllowInsecureRepositories "false";
Acquire::AllowDowngradeToInsecureRepositories "false";
EOF
  echo "127.0.0.1 $host" >>/etc/hosts
  ip link set lo up
}

# The test repository on https://apt.taverix.test (443 on this namespace's
# loopback), signed with KEY (archive or other).
serve_repository() {
  sign_repository "$1"
  python3 - "$WORK/repo" "$WORK/tls/leaf.pem" "$WORK/tls/leaf.key" <<'EOF' >"$WORK/logs/https-$CASE.log" 2>&1 &
import functools, http.server, ssl, sys
root, cert, key = sys.argv[1:4]
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 443), functools.partial(http.server.SimpleHTTPRequestHandler, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
EOF
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$WORK/logs/https-$CASE.log" >&2
  echo "the test repository's server did not start" >&2
  return 1
}
sign_repository() {
  rm -f "$WORK/repo/dists/$suite/InRelease"
  GNUPGHOME=$WORK/gnupg gpg --batch --quiet --local-user "$(cat "$WORK/keys/$1.id")" \
    --clearsign --output "$WORK/repo/dists/$suite/InRelease" "$WORK/repo/dists/$suite/Release"
}

case_upgrade() {
  prepare_root
  serve_repository other

  apt_quiet install "$WORK/debs/0.1.0.deb"
  [ "$(installed_version)" = 0.1.0 ] || problem "installed: \"$(installed_version)\", not 0.1.0"
  [ "$(answer)" = true ] || problem "the debconf answer is \"$(answer)\", not the default true"
  cmp -s "$shipped_sources" "$sources" || problem "$sources is not the package's source file"
  grep -qxF "URIs: https://$host" "$sources" || problem "$sources does not name https://$host: $(cat "$sources")"
  grep -qxF "Suites: $suite" "$sources" || problem "$sources does not name suite $suite"
  grep -qxF "Signed-By: $keyring" "$sources" || problem "$sources has no Signed-By: $keyring"
  cmp -s "$keyring" "$WORK/keys/archive.gpg" || problem "$keyring is not the archive key"
  [ "$(stat -c %a "$sources")" = 644 ] || problem "$sources has mode $(stat -c %a "$sources")"

  # The other key's signature: APT refuses the repository.
  echo "-- the repository signed by another key"
  local out status=0
  out=$(apt-get update 2>&1) || status=$?
  [ $status -ne 0 ] || problem "apt-get update accepted a repository signed by another key"
  grep -q NO_PUBKEY <<<"$out" || problem "apt-get update did not name the missing key: $out"
  local candidate
  candidate=$(apt-cache policy taverix | sed -n 's/^ *Candidate: //p')
  [ "$candidate" = 0.1.0 ] || problem "with the refused repository the candidate is $candidate"
  apt_quiet upgrade
  [ "$(installed_version)" = 0.1.0 ] || problem "the refused repository upgraded to $(installed_version)"

  # The archive key's signature: the upgrade, under the running app.
  echo "-- the repository signed by the archive key; apt-get upgrade under the running app"
  sign_repository archive
  echo "# Edited by the admin: kept by the upgrade." >>"$sources"
  cp "$sources" "$WORK/logs/sources-before"
  TAVERIX_BIN=/usr/bin/taverix \
  TAVERIX_XCLOSE=$BUILD/tests/e2e/taverix-xclose \
  TAVERIX_E2E_ARTIFACTS=$WORK/logs \
  TAVERIX_UPGRADE="apt-get update -q && apt-get upgrade -y -q" \
  TAVERIX_VERSIONS="0.1.0 0.1.1" \
  DEBIAN_FRONTEND=noninteractive \
    "$SOURCE/tests/e2e/run-e2e.sh" "$SOURCE/tests/package/upgrade.test.mjs" || problem "upgrade.test.mjs"
  [ "$(installed_version)" = 0.1.1 ] || problem "after the upgrade: \"$(installed_version)\", not 0.1.1"
  cmp -s "$WORK/logs/sources-before" "$sources" || problem "the upgrade changed the admin's $sources"
  [ "$(answer)" = true ] || problem "after the upgrade the debconf answer is \"$(answer)\""
}

case_declined() {
  prepare_root
  echo "taverix taverix/add-repository boolean false" | debconf-set-selections
  apt_quiet install "$WORK/debs/0.1.0.deb"
  [ "$(installed_version)" = 0.1.0 ] || problem "installed: \"$(installed_version)\", not 0.1.0"
  [ ! -e "$sources" ] || problem "the answer no left $sources: $(cat "$sources")"
  [ -z "$(ucfq -w taverix | grep -F "$sources" || true)" ] || problem "ucf registers $sources: $(ucfq -w taverix)"
  [ -e "$keyring" ] || problem "no $keyring (the package ships it either way)"

  apt_quiet install "$WORK/debs/0.1.1.deb"
  [ "$(installed_version)" = 0.1.1 ] || problem "upgraded: \"$(installed_version)\", not 0.1.1"
  [ "$(answer)" = false ] || problem "after the upgrade the answer is \"$(answer)\", not false"
  [ ! -e "$sources" ] || problem "the upgrade added $sources although the answer is no"

  reconfigure true
  cmp -s "$shipped_sources" "$sources" || problem "dpkg-reconfigure to yes did not add $sources"
  reconfigure false
  [ ! -e "$sources" ] || problem "dpkg-reconfigure to no left $sources"
  # A source file of the admin's own, under the same name, is not the
  # package's to take out.
  printf 'Types: deb\nURIs: https://mirror.%s\nSuites: %s\nComponents: main\n' "$host" "$suite" >"$sources"
  cp "$sources" "$WORK/logs/own.sources"
  reconfigure false
  cmp -s "$WORK/logs/own.sources" "$sources" || problem "dpkg-reconfigure to no took the admin's own $sources"
}
reconfigure() {
  echo "taverix taverix/add-repository boolean $1" | debconf-set-selections
  DEBIAN_FRONTEND=noninteractive dpkg-reconfigure taverix >"$WORK/logs/reconfigure-$1.log" 2>&1 ||
    { cat "$WORK/logs/reconfigure-$1.log" >&2; return 1; }
}

# The question on a terminal (script(1) gives dpkg one; debconf's teletype
# frontend reads the answer from it), within two minutes.
on_terminal() {
  local priority=$1 answer=$2
  local log=$WORK/logs/asked-$priority.log
  shift 2
  printf '%s\n' "$answer" | DEBIAN_FRONTEND=teletype DEBIAN_PRIORITY=$priority \
    timeout 120 script -qec "$*" /dev/null >"$log" 2>&1 || { cat "$log" >&2; return 1; }
}

case_asked() {
  prepare_root
  # At the default priority (high) nothing is asked: the default, yes.
  on_terminal high no dpkg -i "$WORK/debs/0.1.0.deb"
  ! grep -q "Add the Taverix repository" "$WORK/logs/asked-high.log" ||
    problem "the question was asked at priority high: $(cat "$WORK/logs/asked-high.log")"
  [ -e "$sources" ] || problem "no $sources after an install at priority high"
  apt_quiet purge taverix

  on_terminal low no dpkg -i "$WORK/debs/0.1.0.deb"
  grep -q "Add the Taverix repository to APT's sources?" "$WORK/logs/asked-low.log" ||
    problem "the question was not asked at priority low: $(cat "$WORK/logs/asked-low.log")"
  [ "$(answer)" = false ] || problem "answered no on the terminal, the answer is \"$(answer)\""
  [ ! -e "$sources" ] || problem "answered no on the terminal, $sources is there"
}

case_kept() {
  prepare_root
  # The AppArmor profile goes into /etc/apparmor.d where the parser has the
  # 4.0 ABI; that ABI's file is made here, where no AppArmor runs (postinst
  # would load the profile into a running one).
  local apparmor=0
  if ! aa-enabled --quiet 2>/dev/null; then
    mkdir -p /etc/apparmor.d/abi
    [ -e /etc/apparmor.d/abi/4.0 ] || touch /etc/apparmor.d/abi/4.0
    apparmor=1
  fi

  echo "-- an upgrade that moves the repository, source file unchanged"
  apt_quiet install "$WORK/debs/0.1.0.deb"
  [ $apparmor = 0 ] || [ -e "$profile" ] || problem "postinst did not install $profile"
  apt_quiet install "$WORK/debs/0.1.1-moved.deb"
  cmp -s "$shipped_sources" "$sources" || problem "the unchanged $sources did not follow the upgrade: $(cat "$sources")"
  grep -qxF "URIs: https://moved.$host" "$sources" || problem "$sources does not name the new address"
  [ ! -e "$sources.ucf-dist" ] || problem "a $sources.ucf-dist beside an unchanged file"

  echo "-- remove, then purge"
  apt_quiet remove taverix
  cmp -s "$WORK/logs/moved.sources" "$sources" || problem "remove did not keep $sources"
  [ ! -e "$keyring" ] || problem "remove left $keyring"
  [ ! -e "$profile" ] || problem "remove left $profile"
  [ "$(answer)" = true ] || problem "remove did not keep the debconf answer: \"$(answer)\""
  apt_quiet purge taverix
  purged

  echo "-- an upgrade that moves the repository, source file changed by the admin"
  apt_quiet install "$WORK/debs/0.1.0.deb"
  sed -i 's/^Components: main$/Components: main\nArchitectures: '"$(dpkg --print-architecture)"'/' "$sources"
  cp "$sources" "$WORK/logs/edited.sources"
  apt_quiet install "$WORK/debs/0.1.1-moved.deb"
  [ "$(installed_version)" = 0.1.1 ] || problem "upgraded: \"$(installed_version)\", not 0.1.1"
  cmp -s "$WORK/logs/edited.sources" "$sources" || problem "the upgrade overwrote the admin's $sources: $(cat "$sources")"
  cmp -s "$shipped_sources" "$sources.ucf-dist" || problem "no $sources.ucf-dist with the package's new file"
  # APT reads the admin's file and passes over the one beside it.
  local uris
  uris=$(apt-get --print-uris update 2>&1)
  grep -qF "'https://$host/dists/$suite/InRelease'" <<<"$uris" || problem "APT does not read the admin's file: $uris"
  ! grep -qF "moved.$host" <<<"$uris" || problem "APT reads $sources.ucf-dist: $uris"

  echo "-- purge at once"
  apt_quiet purge taverix
  purged

  echo "-- an upgrade after the admin deleted the source file"
  apt_quiet install "$WORK/debs/0.1.0.deb"
  rm "$sources"
  apt_quiet install "$WORK/debs/0.1.1-moved.deb"
  [ ! -e "$sources" ] || problem "the upgrade put back the $sources the admin deleted"
  apt_quiet purge taverix
  purged
}
# After a purge: nothing of the package's configuration is left.
purged() {
  local left
  left=$(ls -d "$sources"* "$profile" 2>/dev/null || true)
  [ -z "$left" ] || problem "purge left $left"
  [ -z "$(ucfq -w taverix)" ] || problem "ucf still knows: $(ucfq -w taverix)"
  [ -z "$(debconf-show taverix 2>/dev/null)" ] || problem "debconf still knows: $(debconf-show taverix)"
  [ -z "$(installed_version)" ] || problem "dpkg still has taverix $(installed_version)"
}

if [ "${1:-}" = --case ]; then
  CASE=$2
  "case_$CASE"
  [ $failures -eq 0 ] || { echo "$CASE: $failures failed" >&2; exit 1; }
  exit 0
fi

# ======================================================================
# Outside: keys, packages, repository, and a root for each case.
# ======================================================================
keep=0
if [ "${1:-}" = --keep ]; then
  keep=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--keep] BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
[ "$(id -u)" = 0 ] || { echo "repository.sh: needs root (namespaces, overlay, pivot_root)" >&2; exit 1; }
for tool in apt-ftparchive gpg gpgconf openssl python3 ip unshare pivot_root script git cmake cpack ninja; do
  command -v "$tool" >/dev/null || { echo "repository.sh: missing $tool (tools/install-deps.sh --test)" >&2; exit 1; }
done
arch=$(dpkg --print-architecture)
# The roots start from this machine's packages.
if dpkg-query -W -f='${Status}' taverix 2>/dev/null | grep -q "ok installed"; then
  echo "repository.sh: taverix is installed on this machine; remove it first" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/taverix-repository.XXXXXX")
# Readable by APT's own user (_apt) in the roots; the secret keys are not.
chmod 755 "$work"
mkdir -p "$work/logs" "$work/keys" "$work/tls" "$work/debs"
mkdir -m 700 "$work/gnupg"
cleanup() {
  GNUPGHOME=$work/gnupg gpgconf --kill gpg-agent 2>/dev/null || true
  if [ $keep = 1 ]; then
    echo "kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

step_start=
step() {
  [ -z "$step_start" ] || echo "   (took $((SECONDS - step_start)) s)"
  step_start=$SECONDS
  echo "== $*"
}

step "throw-away keys and certificates"
gpg_here() { GNUPGHOME=$work/gnupg gpg --batch --quiet --no-tty "$@"; }
for key in archive other; do
  gpg_here --passphrase '' --quick-gen-key "Taverix test $key key <$key@$host>" ed25519 sign 1d
  gpg_here --with-colons --list-keys "$key@$host" | awk -F: '$1 == "fpr" { print $10; exit }' >"$work/keys/$key.id"
  gpg_here --armor --export "$(cat "$work/keys/$key.id")" >"$work/keys/$key.asc"
  gpg_here --export "$(cat "$work/keys/$key.id")" >"$work/keys/$key.gpg"
done
(
  cd "$work/tls"
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Taverix test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req "${ec[@]}" -keyout leaf.key -out leaf.csr -subj "/CN=$host" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$host" >leaf.ext
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile leaf.ext \
    -out leaf.pem 2>/dev/null
)

step "the packages: 0.1.0 and 0.1.1 with the test repository's settings"
# A copy of the source tree (what git has, and the files it would add), so
# that the version can be raised in it.
mkdir "$work/src"
git -C "$source_dir" ls-files -coz --exclude-standard | (cd "$source_dir" && tar --null -T - -cf -) |
  tar -xf - -C "$work/src"
package_build=$work/build
package() {
  (cd "$package_build" && cpack -G DEB >"$work/logs/cpack.log" 2>&1) || { cat "$work/logs/cpack.log" >&2; exit 1; }
  mv "$package_build/taverix_$2_$arch.deb" "$work/debs/$1.deb"
}
cmake -S "$work/src" -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVERIX_WERROR=ON \
  -DBUILD_TESTING=OFF -DTAVERIX_BENCHMARKS=OFF \
  -DTAVERIX_APT_URI="https://$host" -DTAVERIX_APT_SUITE=$suite -DTAVERIX_APT_KEY="$work/keys/archive.asc" \
  >"$work/logs/configure.log" 2>&1 || { cat "$work/logs/configure.log" >&2; exit 1; }
cmake --build "$package_build" >"$work/logs/build.log" 2>&1 || { tail -50 "$work/logs/build.log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$package_build/CMakeCache.txt")
[ "$version" = 0.1.0 ] || { echo "repository.sh: the project is $version; the cases expect 0.1.0" >&2; exit 1; }
package 0.1.0 0.1.0
# A release of 0.1.1: the project's version and the changelog's newest entry.
sed -i 's/^project(taverix VERSION 0\.1\.0 /project(taverix VERSION 0.1.1 /' "$work/src/CMakeLists.txt"
grep -q '^project(taverix VERSION 0\.1\.1 ' "$work/src/CMakeLists.txt" ||
  { echo "repository.sh: cannot raise the version in CMakeLists.txt's project()" >&2; exit 1; }
{
  printf 'taverix (0.1.1) unstable; urgency=medium\n\n  * The newer version of tests/package/repository.sh.\n\n'
  printf ' -- Taverix <desktop@taverix.com>  %s\n\n' "$(LC_ALL=C date -R)"
  cat "$source_dir/data/changelog"
} >"$work/src/data/changelog"
cmake --build "$package_build" >"$work/logs/build-0.1.1.log" 2>&1 || { tail -50 "$work/logs/build-0.1.1.log" >&2; exit 1; }
package 0.1.1 0.1.1
# 0.1.1 once more, for a repository that moved: the build setting alone.
cmake -DTAVERIX_APT_URI="https://moved.$host" "$package_build" >"$work/logs/configure-moved.log" 2>&1 ||
  { cat "$work/logs/configure-moved.log" >&2; exit 1; }
package 0.1.1-moved 0.1.1
dpkg-deb --fsys-tarfile "$work/debs/0.1.1-moved.deb" | tar -xOf - ./usr/share/taverix/apt/taverix.sources \
  >"$work/logs/moved.sources"
for deb in "$work/debs"/*.deb; do echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Version), $(stat -c %s "$deb") bytes"; done

step "the test repository"
repo=$work/repo
mkdir -p "$repo/pool/main/t/taverix" "$repo/dists/$suite/main/binary-$arch"
cp "$work/debs/0.1.1.deb" "$repo/pool/main/t/taverix/taverix_0.1.1_$arch.deb"
(
  cd "$repo"
  apt-ftparchive packages pool >"dists/$suite/main/binary-$arch/Packages"
  gzip -9nk "dists/$suite/main/binary-$arch/Packages"
  apt-ftparchive -o APT::FTPArchive::Release::Origin=Taverix -o APT::FTPArchive::Release::Label=Taverix \
    -o APT::FTPArchive::Release::Suite=$suite -o APT::FTPArchive::Release::Codename=$suite \
    -o APT::FTPArchive::Release::Architectures="$arch" -o APT::FTPArchive::Release::Components=main \
    release "dists/$suite" >"$work/Release"
  mv "$work/Release" "dists/$suite/Release"
)
sed -n 's/^\(Package\|Version\|Filename\): /  &/p' "$repo/dists/$suite/main/binary-$arch/Packages"

# in_root CASE: the case in a disposable root (above), with the source tree
# and BUILD_DIR read-only and the work folder at their own paths.
in_root() {
  unshare --mount --net --pid --fork --propagation private bash -c '
    set -e
    work=$1 source=$2 build=$3 self=$4 case=$5
    top=$work/roots/$case
    mkdir -p "$top"
    mount -t tmpfs -o mode=0755 tmpfs "$top"
    mkdir "$top/upper" "$top/work" "$top/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$top/root"
    root=$top/root
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=0755 tmpfs "$root/run"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    for dir in "$source" "$build"; do
      mkdir -p "$root$dir"
      mount --bind "$dir" "$root$dir"
      mount -o remount,bind,ro "$root$dir"
    done
    mkdir -p "$root$work"
    mount --bind "$work" "$root$work"
    cd "$root" && mkdir .old-root && pivot_root . .old-root && umount -l /.old-root && rmdir /.old-root
    exec /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      TERM=dumb LANG=C.UTF-8 WORK="$work" SOURCE="$source" BUILD="$build" "$self" --case "$case"
  ' in_root "$work" "$source_dir" "$build" "$self" "$1"
}

failed=()
for case in upgrade declined asked kept; do
  step "case $case (a disposable root)"
  in_root "$case" || failed+=("$case")
done
step "done"
if [ ${#failed[@]} -ne 0 ]; then
  echo "repository checks: failed: ${failed[*]}" >&2
  exit 1
fi
echo "repository checks: all passed"
