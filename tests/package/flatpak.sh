#!/bin/bash
# flatpak.sh: what can be checked of packaging/flatpak/ without
# Flathub's runtimes:
#
#   1. flatpak-builder parses the manifest without a warning (an unknown or
#      misspelt property is one);
#   2. the app's module, configured and built as flatpak-builder's
#      cmake-ninja does it (its config-opts, the prefix /app) from this
#      source tree, on this machine's libraries, has the settings that make
#      the app what it is as the Debian package's build (README.md's, with
#      -DCMAKE_BUILD_TYPE=Release) has them;
#   3. it installs the Debian package's files (expected-files.txt) less the
#      module's cleanup, and the desktop entry, metadata and icons that
#      Flatpak exports carry the app's id.
set -euo pipefail

if [ $# -ne 0 ]; then
  echo "usage: $0" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
manifest=$source_dir/packaging/flatpak/com.taverix.desktop.yml
command -v flatpak-builder >/dev/null || { echo "flatpak.sh: no flatpak-builder (tools/install-deps.sh --test)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/taverix-flatpak.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
problem() {
  echo "FAIL: $*" >&2
  status=1
}

# 1. flatpak-builder's own reading of it, as JSON.
(cd "$work" && flatpak-builder --show-manifest "$manifest") >"$work/manifest.json" 2>"$work/show.log" ||
  { cat "$work/show.log" >&2; exit 1; }
[ ! -s "$work/show.log" ] && echo "flatpak-builder parses the manifest" ||
  problem "flatpak-builder --show-manifest: $(cat "$work/show.log")"

# The app's module: its config-opts (one a line), its cleanup, the app's id.
field() {
  python3 - "$work/manifest.json" "$1" <<'EOF'
import json, sys
manifest = json.load(open(sys.argv[1]))
module = next(m for m in manifest["modules"] if isinstance(m, dict) and m.get("name") == "taverix")
value = {"id": manifest["id"], "command": manifest.get("command", ""), "buildsystem": module.get("buildsystem", ""),
         "config-opts": module.get("config-opts", []), "cleanup": module.get("cleanup", [])}[sys.argv[2]]
print("\n".join(value) if isinstance(value, list) else value)
EOF
}
app_id=$(field id)
[ "$(field buildsystem)" = cmake-ninja ] || problem "the taverix module is built with \"$(field buildsystem)\""
mapfile -t options < <(field config-opts)
mapfile -t cleanup < <(field cleanup)
echo "config-opts: ${options[*]}"

# 2. Built as flatpak-builder builds a cmake-ninja module.
module=$work/module
cmake -S "$source_dir" -B "$module" -G Ninja -DCMAKE_INSTALL_PREFIX:PATH=/app "${options[@]}" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
if grep -A5 'Manually-specified variables were not used' "$work/configure.log"; then
  problem "the manifest gives options the project does not know (above)"
fi
package_build=$work/package
cmake -S "$source_dir" -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/package.log" 2>&1 ||
  { cat "$work/package.log" >&2; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }
for name in CMAKE_BUILD_TYPE TAVERIX_MAIN_DOMAIN TAVERIX_DEVELOPER TAVERIX_SANITIZE TAVERIX_SANITIZE_THREAD; do
  [ "$(cache "$name" "$module")" = "$(cache "$name" "$package_build")" ] ||
    problem "$name is \"$(cache "$name" "$module")\" in the module, \"$(cache "$name" "$package_build")\" in the package's build"
done
cmake --build "$module" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
DESTDIR=$work/dest cmake --install "$module" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

# 3. The files, less the cleanup (paths under /app, as flatpak-builder reads them).
removed() {
  local path=/$1 pattern
  for pattern in "${cleanup[@]}"; do
    # shellcheck disable=SC2254
    case "$path" in $pattern | $pattern/*) return 0 ;; esac
  done
  return 1
}
(cd "$work/dest/app" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed"
while read -r path; do removed "$path" || echo "$path"; done <"$work/installed" >"$work/kept"
while read -r path; do removed "$path" || echo "$path"; done \
  < <(sed -e '/^#/d' -e '/^$/d' "$here/expected-files.txt" | sort) >"$work/expected"
diff -u "$work/expected" "$work/kept" ||
  problem "the module's files differ from expected-files.txt less the cleanup (-expected +installed)"
# Flatpak exports only files named after the app's id.
while read -r path; do
  case "$path" in
    share/applications/* | share/metainfo/* | share/icons/*)
      name=$(basename "$path")
      [[ "$name" == "$app_id".* ]] || problem "$path: Flatpak exports only files named $app_id.*"
      ;;
  esac
done <"$work/kept"
grep -qx "Exec=$(field command)" "$work/dest/app/share/applications/$app_id.desktop" ||
  problem "the desktop entry's Exec is not the manifest's command, $(field command)"

[ $status -eq 0 ] && echo "flatpak manifest OK: $(wc -l <"$work/kept") files in /app"
exit $status
