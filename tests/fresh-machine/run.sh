#!/usr/bin/env bash
# The README's two commands on a machine that has none of the project's packages: a
# minimal Debian bookworm (debootstrap's minbase, with git and the CA certificates)
# made in a folder, a clone of this checkout's HEAD inside it, then `./dev demo` and
# `./dev test` run there as root, each timed. Of the host it takes only its apt source
# and /etc/ssl/certs (a registry behind a proxy of its own certificate needs them).
# Not part of ./dev test: it downloads a system and builds everything (10-20 minutes).
#   tests/fresh-machine/run.sh [FOLDER]      as root; FOLDER is made, and kept
set -euo pipefail
checkout="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[[ "$(id -u)" == 0 ]] || { echo "fresh-machine: debootstrap and chroot need root" >&2; exit 1; }
dir="${1:-$(mktemp -d /var/tmp/lumenfall-fresh.XXXXXX)}"
mkdir -p "$dir"
dir="$(realpath "$dir")"
log="$dir/run.log"

command -v debootstrap >/dev/null || { echo "fresh-machine: debootstrap is missing; ./dev build installs it" >&2; exit 1; }

# The host's Debian archive (the first deb URI of its sources).
mirror="$(sed -n 's/^URIs:[[:space:]]*\(.*debian\)[[:space:]]*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)"
[[ -n "$mirror" ]] || mirror="$(sed -n 's/^deb[[:space:]]\+\(http[^[:space:]]*debian\)[[:space:]].*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
[[ -n "$mirror" ]] || mirror=http://deb.debian.org/debian

system="$dir/system"
mounted=()
cleanup() {
  local m i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_into() { mkdir -p "$system$2"; mount "${@:3}" "$1" "$system$2"; mounted+=("$system$2"); }

elapsed() { echo $((SECONDS - $1)); }

start=$SECONDS
if [[ ! -x "$system/usr/bin/git" ]]; then
  echo "fresh-machine: debootstrap bookworm (minbase, git) into $system from $mirror"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$system" "$mirror" >"$dir/debootstrap.log" 2>&1 \
    || { tail -20 "$dir/debootstrap.log" >&2; echo "fresh-machine: debootstrap failed; see $dir/debootstrap.log" >&2; exit 1; }
fi
echo "fresh-machine: system made in $(elapsed "$start") s ($(du -sh "$system" | cut -f1))"

rm -rf "$system/etc/ssl/certs"
cp -a /etc/ssl/certs "$system/etc/ssl/certs"
cp /etc/resolv.conf "$system/etc/resolv.conf" 2>/dev/null || true
mount_into /proc /proc -t proc
mount_into /sys /sys --rbind
mount_into /dev /dev --rbind
mount_into tmpfs /tmp -t tmpfs

rm -rf "$system/root/lumenfall"
git clone -q "$checkout" "$system/root/lumenfall"
echo "fresh-machine: cloned $(git -C "$checkout" rev-parse --short HEAD) into /root/lumenfall"

inside() {
  chroot "$system" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 bash -c "cd /root/lumenfall && $1"
}

status=0
for command in "./dev demo" "./dev test"; do
  start=$SECONDS
  echo "fresh-machine: $command"
  if inside "$command" >"$dir/${command#./dev }.log" 2>&1; then
    echo "fresh-machine: $command passed in $(elapsed "$start") s"
    tail -n 3 "$dir/${command#./dev }.log"
  else
    status=$?
    tail -n 30 "$dir/${command#./dev }.log"
    echo "fresh-machine: $command failed (exit $status) after $(elapsed "$start") s; log: $dir/${command#./dev }.log" >&2
    break
  fi
done
exit $status
