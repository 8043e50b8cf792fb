#!/usr/bin/env bash
# Where the install adds the backports suite, for each layout of apt sources a Debian 12 machine may
# have, laid out under a temporary root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/apt_sources.sh
. "$here/../../scripts/apt_sources.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# layout NAME: a new empty machine root; files are written into it with put.
layout() {
  name=$1 root="$work/$((passed + failed))"
  mkdir -p "$root/etc/apt/sources.list.d"
}
put() { mkdir -p "$(dirname "$root/$1")" && cat >"$root/$1"; }
# expect: the plan on standard input, with the file path relative to the root.
expect() {
  local want got
  want=$(cat)
  got=$(apt_backports_plan "$root" 2>&1) || got="exit $?: $got"
  got=${got//"$root"/}
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n--- wanted\n%s\n--- got\n%s\n' "$name" "$want" "$got"
  fi
}

# deb822_plan URI [SIGNED-BY]: the deb822 file the install writes.
deb822_plan() {
  printf '/etc/apt/sources.list.d/velmo-bookworm-backports.sources\nTypes: deb\nURIs: %s\n' "$1"
  printf 'Suites: bookworm-backports\nComponents: main\n'
  [ -z "${2:-}" ] || echo "Signed-By: $2"
}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

installer_list='#deb cdrom:[Debian GNU/Linux 12.0.0 _Bookworm_ - Official amd64 NETINST]/ bookworm main

deb http://ftp.de.debian.org/debian/ bookworm main non-free-firmware
deb-src http://ftp.de.debian.org/debian/ bookworm main non-free-firmware

deb http://security.debian.org/debian-security bookworm-security main non-free-firmware

# bookworm-updates, to get updates before a point release is made;
# see https://www.debian.org/doc/manuals/debian-reference/ch02.en.html#_updates_and_backports
deb http://ftp.de.debian.org/debian/ bookworm-updates main non-free-firmware'

container_sources='Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

layout "one-line sources.list only, as the installer writes it"
put etc/apt/sources.list <<<"$installer_list"
expect <<'EOF'
/etc/apt/sources.list.d/velmo-bookworm-backports.list
deb http://ftp.de.debian.org/debian bookworm-backports main
EOF

layout "deb822 .sources only, as container images have"
put etc/apt/sources.list.d/debian.sources <<<"$container_sources"
expect <<<"$(deb822_plan http://mirror.example/debian "$keyring")"

layout "both forms: the deb822 entry for bookworm is taken"
put etc/apt/sources.list <<<"$installer_list"
put etc/apt/sources.list.d/debian.sources <<<"$container_sources"
expect <<<"$(deb822_plan http://mirror.example/debian "$keyring")"

default_plan=$(deb822_plan http://deb.debian.org/debian "$keyring")

layout "neither form: Debian's own mirror"
expect <<<"$default_plan"

layout "no sources.list.d folder at all"
rmdir "$root/etc/apt/sources.list.d"
expect <<<"$default_plan"

layout "a folder where sources.list should be"
mkdir "$root/etc/apt/sources.list"
expect <<<"$default_plan"

layout "comments and [signed-by=...] options are read as apt reads them"
put etc/apt/sources.list <<'EOF'
# deb http://commented.example/debian bookworm main
   # indented comment
deb [ arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg ] https://mirror.example/debian bookworm main # trailing
deb [signed-by=/usr/share/keyrings/other.gpg] http://security.debian.org/debian-security bookworm-security main
EOF
expect <<'EOF'
/etc/apt/sources.list.d/velmo-bookworm-backports.list
deb [signed-by=/etc/apt/keyrings/mirror.gpg] https://mirror.example/debian bookworm-backports main
EOF

layout "a .list file in sources.list.d, last line without a newline"
printf 'deb http://list-d.example/debian bookworm main' >"$root/etc/apt/sources.list.d/mirror.list"
expect <<'EOF'
/etc/apt/sources.list.d/velmo-bookworm-backports.list
deb http://list-d.example/debian bookworm-backports main
EOF

layout "backports already there in one-line form: nothing to add"
put etc/apt/sources.list <<<"$installer_list
deb http://ftp.de.debian.org/debian bookworm-backports main"
expect </dev/null

layout "backports already there in deb822 form: nothing to add"
put etc/apt/sources.list <<<"$installer_list"
put etc/apt/sources.list.d/velmo-bookworm-backports.sources <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
EOF
expect </dev/null

layout "backports only in a comment or a disabled stanza still count as missing"
put etc/apt/sources.list <<<"$installer_list
# deb http://ftp.de.debian.org/debian bookworm-backports main
deb-src http://ftp.de.debian.org/debian bookworm-backports main"
put etc/apt/sources.list.d/backports.sources <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Enabled: no
EOF
expect <<'EOF'
/etc/apt/sources.list.d/velmo-bookworm-backports.list
deb http://ftp.de.debian.org/debian bookworm-backports main
EOF

layout "deb822: a disabled stanza and a deb-src one are passed over; field names in any case"
put etc/apt/sources.list.d/debian.sources <<'EOF'
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://source.example/debian
Suites: bookworm
Components: main

types: deb deb-src
uris: http://chosen.example/debian/
suites: bookworm
components: main
EOF
expect <<<"$(deb822_plan http://chosen.example/debian)"

layout "deb822 with the key embedded in Signed-By: the archive keyring serves instead"
put etc/apt/sources.list.d/debian.sources <<'EOF'
Types: deb
URIs: http://embedded.example/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7UgrxZ
 -----END PGP PUBLIC KEY BLOCK-----
EOF
expect <<<"$(deb822_plan http://embedded.example/debian "$keyring")"

echo "apt_sources: $passed passed, $failed failed"
[ "$failed" = 0 ]
