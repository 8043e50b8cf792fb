# shellcheck shell=bash
# Reads a machine's apt sources in both forms: one-line ("deb [opts] URI SUITE COMPONENTS..." in
# sources.list and sources.list.d/*.list) and deb822 stanzas (sources.list.d/*.sources). Sourced by
# install-deps.sh; every function takes the root folder of the machine ("" for /), so that tests can
# lay out a machine under a temporary folder.

backports_suite=bookworm-backports

# apt_source_entries ROOT: one line per enabled "deb" entry and suite, fields split by "|":
#   FORM (list|deb822)  URI (without a trailing slash)  SUITE  SIGNED-BY (or empty)  FILE
# A multi-line Signed-By (an embedded key) is given as "-": it cannot be carried on one line.
apt_source_entries() {
  local root=$1 f
  for f in "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && apt_one_line_entries "$f"
  done
  for f in "$root"/etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && apt_deb822_entries "$f"
  done
  return 0
}

apt_one_line_entries() { # FILE
  local line type signed_by options option uri suite
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    read -r type line <<<"$line" || true
    [ "$type" = deb ] || continue
    signed_by=
    if [[ "$line" == \[* ]]; then
      options=${line#[}
      read -ra options <<<"${options%%]*}" || true
      for option in "${options[@]}"; do
        [[ "$option" == signed-by=* ]] && signed_by=${option#signed-by=}
      done
      line=${line#*]}
    fi
    read -r uri suite _ <<<"$line" || true
    if [ -z "$uri" ] || [ -z "$suite" ]; then continue; fi
    printf 'list|%s|%s|%s|%s\n' "${uri%/}" "$suite" "$signed_by" "$1"
  done <"$1"
}

# One stanza's entries, from the fields apt_deb822_entries read (bash scopes them to its call).
apt_deb822_stanza() { # FILE
  local uri suite uri_list suite_list
  if [[ " $types " == *" deb "* ]] && [ "$enabled" != no ]; then
    read -ra uri_list <<<"$uris" || true
    read -ra suite_list <<<"$suites" || true
    for uri in "${uri_list[@]}"; do
      for suite in "${suite_list[@]}"; do
        printf 'deb822|%s|%s|%s|%s\n' "${uri%/}" "$suite" "$signed_by" "$1"
      done
    done
  fi
  types='' uris='' suites='' signed_by='' enabled=yes last=''
}

apt_deb822_entries() { # FILE
  local line field value last='' types='' uris='' suites='' signed_by='' enabled=yes
  while IFS= read -r line || [ -n "$line" ]; do
    [[ "$line" == \#* ]] && continue
    if [[ "$line" =~ ^[[:space:]]*$ ]]; then
      apt_deb822_stanza "$1"
      continue
    fi
    if [[ "$line" == [[:space:]]* ]]; then
      [ "$last" = signed-by ] && signed_by=-
      continue
    fi
    field=${line%%:*}
    value=${line#*:}
    read -r value <<<"$value" || true
    last=${field,,}
    case $last in
      types) types=$value ;;
      uris) uris=$value ;;
      suites) suites=$value ;;
      signed-by) signed_by=$value ;;
      enabled) enabled=${value,,} ;;
    esac
  done <"$1"
  apt_deb822_stanza "$1"
}

# apt_backports_plan ROOT: what to write so that the backports suite comes from the machine's own
# Debian mirror, in the form its bookworm entry uses. Prints nothing when the suite is there already;
# otherwise the file to write (under ROOT) on the first line and its text after it. The mirror is
# the one that serves bookworm itself; without one, Debian's own.
apt_backports_plan() {
  local root=$1 entries form uri suite signed_by
  local found_form='' found_uri='' found_signed_by=''
  entries=$(apt_source_entries "$root")
  while IFS='|' read -r form uri suite signed_by _; do
    [ -n "$form" ] || continue
    [ "$suite" = "$backports_suite" ] && return 0
    # A one-line bookworm entry counts only where no deb822 one does: deb822 is apt's own form.
    if [ "$suite" = bookworm ] && { [ -z "$found_form" ] || { [ "$found_form" = list ] && [ "$form" = deb822 ]; }; }; then
      found_form=$form found_uri=$uri found_signed_by=$signed_by
    fi
  done <<<"$entries"
  if [ -z "$found_form" ]; then
    found_form=deb822 found_uri=http://deb.debian.org/debian
    found_signed_by=/usr/share/keyrings/debian-archive-keyring.gpg
  fi
  # An embedded key cannot be copied on one field: the machine's keyring package serves it.
  [ "$found_signed_by" = - ] && found_signed_by=/usr/share/keyrings/debian-archive-keyring.gpg
  if [ "$found_form" = list ]; then
    echo "$root/etc/apt/sources.list.d/velmo-$backports_suite.list"
    if [ -n "$found_signed_by" ]; then
      echo "deb [signed-by=$found_signed_by] $found_uri $backports_suite main"
    else
      echo "deb $found_uri $backports_suite main"
    fi
  else
    echo "$root/etc/apt/sources.list.d/velmo-$backports_suite.sources"
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n' "$found_uri" "$backports_suite"
    [ -z "$found_signed_by" ] || echo "Signed-By: $found_signed_by"
  fi
}
