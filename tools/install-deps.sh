#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running Taverix desktop
# need and nothing more; with --package also those that making its Debian
# package needs (cpack -G DEB), with --test those its tests need (and the
# package's, which they make), and with --fuzz those of the fuzzing build
# (tests/fuzz/: clang 16, its sanitizer and libFuzzer runtimes, libc++).
# Options may be combined. Run as root (or through sudo).
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libbrotli-dev nlohmann-json3-dev
  librsvg2-dev libdbusmenu-glib-dev libegl-dev
  # the keyring of the APT repository the package adds, made from its key
  gpg
  # not for the build: the spelling dictionary the app checks text fields with
  hunspell-en-us
)
package_packages=(dpkg-dev file)
test_packages=(
  "${package_packages[@]}"
  # .ci/run's schedule (.ci/steps.mk), and the ThreadSanitizer build checks
  # that the project builds with CMake's default generator
  make
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  xvfb xauth dbus dbus-bin xdotool x11-utils imagemagick openssl ca-certificates util-linux
  libglib2.0-bin libx11-dev node-typescript
  # the accessibility test: the accessibility bus and Atspi for the system Python
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  desktop-file-utils appstream lintian man-db
  # the package's AppArmor profile, through its parser
  apparmor
  # the network a test takes away and gives back (run-e2e.sh --netns)
  iproute2
  # the package's APT repository (tests/package/repository.sh): a throw-away
  # one made with apt-ftparchive and signed with a key made by gnupg, served
  # over HTTPS by python3, in disposable roots without a network, where the
  # package's dependencies debconf and ucf must be there already; git lists
  # the tree's files for the second version's copy of it (a tree that came
  # as an archive, not a clone, has no git)
  apt-utils gnupg python3 debconf ucf git
  # the Flatpak manifest, parsed by flatpak-builder (tests/package/flatpak.sh)
  flatpak-builder
  # the end-to-end tests under Wayland: a headless compositor with a seat,
  # its screenshots, the activation protocol for wl-token, a keyboard that
  # stays for the whole run (wtype) and the keymaps of wl-keys;
  sway grim wtype libwayland-dev wayland-protocols libxkbcommon-dev
  # and one without an input seat
  weston
  # a real GNOME Shell, headless (gnome.test.mjs); without gjs its
  # notification service cannot start
  gnome-shell gjs
  # and its dock and tray extensions (gnome-desktop.test.mjs)
  gnome-shell-extension-dashtodock gnome-shell-extension-appindicator
  # the end-to-end test on KDE Plasma's X11 session: its window manager and
  # its shell with the default panel (task manager, system tray,
  # notifications)
  kwin-x11 plasma-desktop plasma-workspace
)

fuzz_packages=(clang-16 libclang-rt-16-dev llvm-16 libc++-16-dev libc++abi-16-dev)

packages=("${build_packages[@]}")
for option in "$@"; do
  case "$option" in
    --package) packages+=("${package_packages[@]}") ;;
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    --test)
      packages+=("${test_packages[@]}")
      # The page-script and end-to-end tests run on Node.js; keep one that
      # is already installed.
      command -v node >/dev/null || packages+=(nodejs)
      ;;
    *)
      echo "usage: $0 [--package] [--test] [--fuzz]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
