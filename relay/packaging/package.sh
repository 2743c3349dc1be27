#!/usr/bin/env bash
# Packs korvalle-server for Debian: the server, the page it serves, its systemd unit, its
# settings file (a conffile) and the deployment notes as documentation.
#
#   relay/packaging/package.sh <built korvalle-server> <the page's folder (web/dist)> <output directory>
#
# Prints the path of the .deb it wrote on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

binary=$(realpath "$1")
page=$(realpath "$2")
mkdir -p "$3"
out=$(realpath "$3")
[ -f "$page/index.html" ] || { echo "package: $page holds no index.html (build the page first)" >&2; exit 1; }

version=$(node -p "require('$repo/package.json').version")
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

root=$work/deb
install -D -m 0755 "$binary" "$root/usr/bin/korvalle-server"
strip --strip-unneeded "$root/usr/bin/korvalle-server"
mkdir -p "$root/usr/share/korvalle-server/web"
cp -R --no-preserve=ownership "$page/." "$root/usr/share/korvalle-server/web/"
chmod -R u=rwX,go=rX "$root/usr/share/korvalle-server/web"
install -D -m 0644 "$here/korvalle-server.service" "$root/lib/systemd/system/korvalle-server.service"
install -D -m 0644 "$here/korvalle-server.default" "$root/etc/default/korvalle-server"
doc=$root/usr/share/doc/korvalle-server
install -D -m 0644 "$here/README.Debian" "$doc/README.Debian"
install -D -m 0644 "$repo/relay/README.md" "$doc/README.md"
install -D -m 0644 "$repo/relay/deploy/haproxy.cfg" "$doc/haproxy.cfg"
install -D -m 0644 "$here/low-port.conf" "$doc/examples/low-port.conf"

# dpkg-shlibdeps reads the libraries the server links and names the packages that hold them.
mkdir -p "$work/src/debian"
printf 'Source: korvalle-server\n\nPackage: korvalle-server\nArchitecture: any\n' >"$work/src/debian/control"
libs=$(cd "$work/src" && dpkg-shlibdeps -O "$root/usr/bin/korvalle-server" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$libs" ] || { echo "package: dpkg-shlibdeps found no libraries" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: korvalle-server
Version: $version
Section: games
Priority: optional
Architecture: $arch
Maintainer: Korvalle developers <korvalle@localhost>
Installed-Size: $(du -sk "$root" --exclude=DEBIAN | cut -f1)
Depends: $libs
Description: server for Korvalle's online play and its page
 Serves the game's page to browsers and relays online rooms between two
 players (and their watchers) on one port, as a systemd service that runs
 as a user of its own and listens on 127.0.0.1:8080 until told otherwise
 in /etc/default/korvalle-server.
CONTROL
echo /etc/default/korvalle-server >"$root/DEBIAN/conffiles"
install -m 0755 "$here/postinst" "$root/DEBIAN/postinst"
install -m 0755 "$here/prerm" "$root/DEBIAN/prerm"
install -m 0755 "$here/postrm" "$root/DEBIAN/postrm"

deb=$out/korvalle-server_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package: Depends: $libs"
echo "$deb"
