#!/usr/bin/env bash
# The README's promise, checked for real: a minimal Debian 12 made with debootstrap, with the one-line
# apt sources the Debian installer writes, a clean clone of this repository inside, and `make test`
# run there first as an ordinary user with sudo (who installs the packages), then as root; after
# each, `make run` must start the program (offscreen). Slow (a whole install and two builds), so it
# is not part of `make test`.
#   sudo bash scripts/check-fresh-debian.sh [COMMIT]      (default: HEAD)
# VELMO_CHECK_DIR     where the new root goes (default: a new folder under /var/tmp), removed after
# VELMO_CHECK_KEEP=1  keeps that folder
# VELMO_CHECK_MIRROR  the Debian mirror (default: http://deb.debian.org/debian)
# VELMO_CHECK_JOBS    passed to make as JOBS (default: make's own, every core)
# VELMO_CHECK_CI=1    runs `CI=true make test`, as CI does (warnings are errors)
# VELMO_CHECK_CCACHE  a host compiler cache that the builds read from, never write (default: none);
#                     it serves only what was compiled with the same compiler and flags;
#                     "own" makes a new one inside the root, filled by the first build and read by
#                     the second, so the root's build takes minutes instead of an hour
set -Eeuo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
mirror=${VELMO_CHECK_MIRROR:-http://deb.debian.org/debian}
user=velmo

say() { echo "check-fresh-debian: $*"; }
die() { echo "check-fresh-debian: $*" >&2; exit 1; }
trap 'echo "check-fresh-debian: failed at line $LINENO (exit $?)" >&2' ERR

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts): run it with sudo"
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}") || die "no such commit: ${1:-HEAD}"
if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  apt-get install -y -qq --no-install-recommends debootstrap >/dev/null || die "could not install debootstrap"
fi

# The packages, two clones with their .deps and one build at a time need about 15 GB.
parent=$(dirname "${VELMO_CHECK_DIR:-/var/tmp/x}")
free_kb=$(df --output=avail -k "$parent" | tail -n 1)
[ "$free_kb" -ge $((15 * 1024 * 1024)) ] ||
  die "needs about 15 GB free in $parent, has $((free_kb / 1024 / 1024)) GB"
target=${VELMO_CHECK_DIR:-$(mktemp -d /var/tmp/velmo-fresh-debian.XXXXXXXX)}
mkdir -p "$target"
chmod 755 "$target"
mounted=()
mount_in() { # TARGET-PATH MOUNT-ARGS...
  local at="$target$1"
  shift
  mkdir -p "$at"
  mount "$@" "$at"
  mounted+=("$at")
}
# Whatever ran inside the root is ended, by PID, before its mounts go.
cleanup() {
  local proc i
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$target" ]; then kill -KILL "${proc#/proc/}" 2>/dev/null || true; fi
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" || true
  done
  if [ "${VELMO_CHECK_KEEP:-}" = 1 ]; then
    say "kept $target"
  else
    rm -rf --one-file-system "$target"
  fi
}
trap cleanup EXIT

started=$SECONDS
say "debootstrap --variant=minbase bookworm into $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.debootstrap.log" 2>&1 ||
  die "debootstrap failed; see $target.debootstrap.log"
rm -f "$target.debootstrap.log"

# The sources as the installer writes them: one-line, with comments, no deb822 file.
rm -f "$target"/etc/apt/sources.list.d/*
cat >"$target/etc/apt/sources.list" <<EOF
#deb cdrom:[Debian GNU/Linux 12 _Bookworm_ - Official amd64 NETINST]/ bookworm main

deb $mirror/ bookworm main
deb-src $mirror/ bookworm main

deb ${mirror%/debian}/debian-security bookworm-security main
deb-src ${mirror%/debian}/debian-security bookworm-security main

# bookworm-updates, to get updates before a point release is made;
deb $mirror/ bookworm-updates main
deb-src $mirror/ bookworm-updates main
EOF
# The host's name service, and the hosts file an installed system has.
cp /etc/resolv.conf "$target/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' "$(hostname)" \
  >"$target/etc/hosts"
# Certificate authorities added on the host (a proxy's, say) are what its network needs for HTTPS: the
# new root trusts them too once ca-certificates is installed, and Node is told to read the system's.
extra_env=
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$target/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$target/usr/local/share/ca-certificates/"
  extra_env="NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt"
fi
# Packages must not start their services here: they would outlive the check on the host's ports.
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod 755 "$target/usr/sbin/policy-rc.d"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
# debootstrap made the device nodes; the terminals get an instance of their own, not the host's.
mount_in /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts
ln -sf pts/ptmx "$target/dev/ptmx"
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in /run -t tmpfs -o mode=755 tmpfs

inside() { env -i TERM=dumb PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 chroot "$target" "$@"; }

# What the README asks of the machine: make, and sudo for an ordinary user.
say "installing make and sudo; adding the user $user with sudo"
inside apt-get -qq update >/dev/null
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends make sudo >/dev/null
inside useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$target/etc/sudoers.d/$user"
chmod 440 "$target/etc/sudoers.d/$user"

make_args=()
[ -z "${VELMO_CHECK_JOBS:-}" ] || make_args+=("JOBS=$VELMO_CHECK_JOBS")
run_env=$extra_env
[ "${VELMO_CHECK_CI:-}" != 1 ] || run_env+=" CI=true"
if [ "${VELMO_CHECK_CCACHE:-}" = own ]; then
  # Both builds write it: the user's first, root's after; a cache of this root's own compiler only.
  mkdir -p "$target/var/cache/velmo-ccache"
  chmod 1777 "$target/var/cache/velmo-ccache"
  inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ccache >/dev/null
  run_env+=" CCACHE_DIR=/var/cache/velmo-ccache CCACHE_UMASK=000 CCACHE_BASEDIR=\$HOME CCACHE_NOHASHDIR=1"
  run_env+=" CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache"
elif [ -n "${VELMO_CHECK_CCACHE:-}" ]; then
  [ -d "$VELMO_CHECK_CCACHE" ] || die "no compiler cache at $VELMO_CHECK_CCACHE"
  mount_in /var/cache/velmo-ccache --bind "$VELMO_CHECK_CCACHE"
  mount -o remount,bind,ro "$target/var/cache/velmo-ccache"
  # Even read-only, ccache makes its temporary files in the cache unless told otherwise.
  inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ccache >/dev/null
  run_env+=" CCACHE_DIR=/var/cache/velmo-ccache CCACHE_READONLY=1 CCACHE_TEMPDIR=/tmp CCACHE_BASEDIR=\$HOME CCACHE_NOHASHDIR=1"
  run_env+=" CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

# clone_for HOME OWNER: a clean clone of the commit in HOME/velmo.
clone_for() {
  local dest="$target$1/velmo"
  rm -rf "$dest"
  git clone -q --no-checkout "$repo" "$dest"
  git -C "$dest" checkout -q --detach "$commit"
  chown -R "$2" "$dest"
}

results=()
run_make_test() { # WHO
  local who=$1 begun=$SECONDS rc=0 log="$target.$1.log"
  say "make test as $who (log: $log)"
  inside runuser -l "$who" -c "cd ~/velmo && $run_env make test ${make_args[*]}" >"$log" 2>&1 || rc=$?
  local took=$((SECONDS - begun))
  if [ "$rc" = 0 ]; then
    results+=("make test as $who: passed in $((took / 60)) min $((took % 60)) s")
  else
    results+=("make test as $who: FAILED (exit $rc) after $((took / 60)) min $((took % 60)) s; see $log")
  fi
  tail -n 5 "$log" | sed "s/^/  [$who] /"
  [ "$rc" = 0 ] || return 0
  # make run: the program is up when its log appears and it is still running when stopped.
  rc=0
  inside runuser -l "$who" -c "rm -rf ~/.local/state/Velmo; cd ~/velmo && $run_env QT_QPA_PLATFORM=offscreen \
    timeout 120 make run ${make_args[*]}" >"$log.run" 2>&1 || rc=$?
  if [ "$rc" = 124 ] && inside runuser -l "$who" -c "test -s ~/.local/state/Velmo/logs/velmo.log"; then
    results+=("make run as $who: the program started")
  else
    results+=("make run as $who: FAILED (exit $rc); see $log.run")
  fi
}

clone_for "/home/$user" "$(inside id -u "$user"):$(inside id -g "$user")"
run_make_test "$user"
# The first build's folder goes, so that the second has the disk space.
rm -rf "$target/home/$user/velmo/build"
clone_for /root 0:0
run_make_test root

say "commit $commit, $(((SECONDS - started) / 60)) min in all"
printf '  %s\n' "${results[@]}"
for r in "${results[@]}"; do [[ "$r" != *FAILED* ]] || exit 1; done
