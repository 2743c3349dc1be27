#!/usr/bin/env bash
# Installs what building and testing Korvalle needs on Debian 12. Safe to run again:
# it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake make pkg-config git
  ccache                            # every C++ build goes through it
  clang libclang-rt-14-dev          # fuzzers and sanitizers
  emscripten                        # the WebAssembly engine module
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev rapidjson-dev libpng-dev
  chromium                          # end-to-end tests of the page
  fonts-dejavu-core
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev libx11-dev  # the desktop program
  gstreamer1.0-plugins-good         # its web view plays MP3 through GStreamer
  fonts-noto-color-emoji            # the page's buttons use emoji
  xvfb xauth xdotool                # its tests: a private display, keys and mouse,
  pulseaudio pulseaudio-utils       # a private sound card,
  imagemagick                       # screenshots and the package's icon
  dpkg-dev                          # make package: dpkg-shlibdeps
  libboost1.81-dev libssl-dev zlib1g-dev openssl   # korvalle-server (relay/)
  haproxy                           # the relay's scale-out test
  systemd                           # make test-relay: systemd-analyze verify on the server's unit
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node may come from another apt source that bundles npm; ask for it only when absent.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages from the committed lock file, again only when the lock changed.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund
fi
