#!/usr/bin/env bash
# Packs the desktop program for Linux: a .deb (with its library dependencies computed by
# dpkg-shlibdeps, plus the emoji font the page's buttons need) and a tar.gz of the
# program, its menu entry, its icon and a README that says what to install on Debian, Ubuntu
# and Fedora. The README's table is checked against what the program loads (check_libraries.mjs).
#
#   native/packaging/package.sh <built korvalle> <output directory>
set -euo pipefail
cd "$(dirname "$0")/../.."

binary=$1
out=$2
version=$(node -p "require('./package.json').version")
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# The icon: the logo, centred on a transparent square.
convert assets/logo.webp -resize 256x256 -background none -gravity center -extent 256x256 "$work/korvalle.png"

root=$work/deb
install -D -m 0755 "$binary" "$root/usr/bin/korvalle"
strip --strip-unneeded "$root/usr/bin/korvalle"
install -D -m 0644 native/packaging/korvalle.desktop "$root/usr/share/applications/korvalle.desktop"
install -D -m 0644 "$work/korvalle.png" "$root/usr/share/icons/hicolor/256x256/apps/korvalle.png"

# dpkg-shlibdeps reads the libraries the program links and names the packages that hold them.
mkdir -p "$work/src/debian"
printf 'Source: korvalle\n\nPackage: korvalle\nArchitecture: any\n' >"$work/src/debian/control"
libs=$(cd "$work/src" && dpkg-shlibdeps -O "$root/usr/bin/korvalle" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$libs" ] || { echo "package: dpkg-shlibdeps found no libraries" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: korvalle
Version: $version
Section: games
Priority: optional
Architecture: $arch
Maintainer: Korvalle developers <korvalle@localhost>
Installed-Size: $(du -sk "$root/usr" | cut -f1)
Depends: $libs, fonts-noto-color-emoji, gstreamer1.0-plugins-good
Description: turn-based artillery under the sea
 Teams of squids or lobsters take turns on a destructible seabed above a
 boiling brine: eighteen weapons, a story campaign, local and online versus
 and a map editor, all in one window.
CONTROL
deb=$out/korvalle_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

tardir=$work/korvalle-linux-x86_64
mkdir -p "$tardir"
cp "$root/usr/bin/korvalle" native/packaging/korvalle.desktop native/packaging/README "$work/korvalle.png" "$tardir/"
node native/packaging/check_libraries.mjs "$tardir/korvalle" "$tardir/README"
tar -C "$work" --owner=0 --group=0 -czf "$out/korvalle-linux-x86_64.tar.gz" korvalle-linux-x86_64

echo "package: $deb ($(du -h "$deb" | cut -f1)), $out/korvalle-linux-x86_64.tar.gz ($(du -h "$out/korvalle-linux-x86_64.tar.gz" | cut -f1))"
echo "package: Depends: $libs, fonts-noto-color-emoji, gstreamer1.0-plugins-good"
