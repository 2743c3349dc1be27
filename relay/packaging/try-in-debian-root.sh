#!/usr/bin/env bash
# Installs the korvalle-server package into a fresh minimal Debian 12 root the way a host would
# on a new machine, starts the server there with the unit's own command line and settings file
# (as an unprivileged user with no home, like the unit's dynamic user), and asks it for /healthz
# and the page. Needs root, debootstrap and a Debian mirror, so it is not part of `make test`.
#
#   sudo relay/packaging/try-in-debian-root.sh build/package/korvalle-server_VERSION_ARCH.deb [ROOT]
#
# ROOT (default build/debian-root) is made with debootstrap on first use and reused after; a
# second run installs the package again. MIRROR picks the mirror (default deb.debian.org).
# PORT=N puts the server on port N instead of the settings file's 8080, for a machine where 8080
# is taken; the script changes the settings file inside the root, as a host would.
set -euo pipefail

deb=$(realpath "${1:?the korvalle-server .deb}")
root=$(realpath -m "${2:-build/debian-root}")
mirror=${MIRROR:-http://deb.debian.org/debian}
say() { echo "try-in-debian-root: $*"; }
[ "$(id -u)" -eq 0 ] || { say "run me as root (debootstrap and chroot need it)" >&2; exit 1; }

if [ ! -x "$root/usr/bin/apt-get" ]; then
  say "debootstrap of a minimal Debian 12 into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  umount "$root/proc" 2>/dev/null || true
}
trap cleanup EXIT
mount -t proc proc "$root/proc"

count() { chroot "$root" dpkg-query -W -f '${Status}\n' | grep -c 'install ok installed'; }
before=$(count)
cp "$deb" "$root/tmp/korvalle-server.deb"
chroot "$root" apt-get update -q >/dev/null
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall /tmp/korvalle-server.deb >"$root.install.log" 2>&1 ||
  { tail -n 20 "$root.install.log" >&2; exit 1; }
say "installed $(chroot "$root" dpkg-query -W -f '${Package} ${Version}' korvalle-server); packages in the root: $before before, $(count) after"

# The unit's command line and its settings file, read from the installed unit.
unit=$root/lib/systemd/system/korvalle-server.service
read -r -a command <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
settings=$root$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
if [ -n "${PORT:-}" ]; then sed -i "s/^KORVALLE_PORT=.*/KORVALLE_PORT=$PORT/" "$settings"; fi
mapfile -t vars < <(grep -E '^KORVALLE_[A-Z_]+=' "$settings")
setting() { grep -E "^$1=" "$settings" | tail -n 1 | cut -d= -f2-; }
address=$(setting KORVALLE_ADDRESS)
port=$(setting KORVALLE_PORT)
say "starting as nobody: env ${vars[*]} ${command[*]}"

log=$root.server.log
chroot --userspec=65534:65534 "$root" env -i "${vars[@]}" "${command[@]}" >"$log" 2>&1 &
server=$!

# One HTTP/1.0 request through bash's own /dev/tcp: the answer's body, or nothing.
get() {
  local answer
  exec 3<>"/dev/tcp/$address/$port" || return 1
  printf 'GET %s HTTP/1.0\r\nHost: %s\r\n\r\n' "$1" "$address" >&3
  answer=$(cat <&3)
  exec 3<&-
  printf '%s' "${answer#*$'\r\n\r\n'}"
}

for _ in $(seq 100); do
  health=$(get /healthz 2>/dev/null) && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; say "the server ended" >&2; exit 1; }
  sleep 0.3
done
page=$(get / 2>/dev/null || true)
say "the server said: $(head -n 1 "$log")"
say "GET /healthz: ${health:-no answer}"
say "GET /: $(grep -o '<title>[^<]*</title>' <<<"$page" | head -n 1)"
[ "$(tr -d '\r\n' <<<"$health")" = ok ] && grep -q '<title>' <<<"$page" || { say "FAILED" >&2; exit 1; }
say "passed"
