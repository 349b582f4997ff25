#!/bin/bash
# check-install-tree.sh BUILD_DIR ICON_LOOKUP RENDER_ICON
#
# Installs the build into a temporary prefix and checks what lands there:
# exactly the files of expected-files.txt; a desktop entry and AppStream
# metadata that their validators accept; a manual page within 80 columns;
# the desktop entry's icon found by GTK's icon theme at every installed
# size; and the scalable icon drawing the same pixels as the source icon it
# was made from.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR ICON_LOOKUP RENDER_ICON" >&2
  exit 2
fi
build=$1 lookup=$2 render=$3
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/taverix-install-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
problem() {
  echo "FAIL: $*" >&2
  status=1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# Files and links, not folders: an empty folder installs nothing.
if ! diff -u <(sed -e '/^#/d' -e '/^$/d' "$here/expected-files.txt" | sort) \
             <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort); then
  problem "installed files differ from tests/package/expected-files.txt (-expected +installed)"
fi

desktop=$prefix/share/applications/com.taverix.desktop.desktop
metainfo=$prefix/share/metainfo/com.taverix.desktop.metainfo.xml
# desktop-file-validate fails only on errors; take its warnings as failures too.
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
  problem "desktop-file-validate: $out"
fi
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
  problem "appstreamcli validate: $out"
fi

# The manual page reads within 80 columns, as man lays it out there: no line
# fills them.
manpage=$prefix/share/man/man1/taverix.1.gz
if ! page=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$manpage" 2>&1); then
  problem "man -l: $page"
elif wide=$(LC_ALL=C.UTF-8 grep -E '^.{80}' <<<"$page") && [ -n "$wide" ]; then
  problem "the manual page has lines that fill 80 columns: $wide"
fi

# The icon the desktop entry names, as GTK finds it: the installed folders
# first, then the system's (for hicolor's index.theme).
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = com.taverix.desktop ] || problem "the desktop entry's icon is \"$icon\""
for size in 16 24 32 48 64 128 256 512; do
  want="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png ${size}x${size}"
  got=$(env -u DISPLAY "$lookup" --search-path "$prefix/share/icons" --search-path /usr/share/icons \
        "$icon" "$size" 2>&1) || true
  [ "$got" = "$want" ] || problem "icon at $size px: \"$got\", expected \"$want\""
done

# The installed vector icon stands alone and draws what the source draws.
"$render" "$prefix/share/icons/hicolor/scalable/apps/com.taverix.desktop.svg" 256 "$work/installed.rgba"
"$render" "$source_dir/resources/icon/icon.svg" 256 "$work/source.rgba"
cmp -s "$work/installed.rgba" "$work/source.rgba" ||
  problem "the scalable icon renders differently from resources/icon/icon.svg"

[ $status -eq 0 ] && echo "install tree OK: $(wc -l < <(cd "$prefix" && find . -type f)) files"
exit $status
