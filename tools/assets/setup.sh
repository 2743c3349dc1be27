#!/bin/sh
# Installs the Debian tools that generate the asset pack. Only `make assets`
# calls this; playing or testing the game never needs these packages.
set -eu

PKGS="python3 python3-pil python3-numpy webp imagemagick espeak-ng flite sox libsox-fmt-mp3 lame fluidsynth fluid-soundfont-gm"

missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
else
  SUDO="sudo"
fi

echo "asset tools: installing$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
