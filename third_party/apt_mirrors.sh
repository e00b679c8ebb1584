#!/usr/bin/env bash
# Prints the sources list fetch_sources.sh gives apt: a deb-src line for
# each Debian 12 mirror the machine's own apt configuration uses, so that
# the sources come through the same mirror or proxy as the machine's
# packages. It reads, in apt's own order, APT_ROOT/sources.list and the
# *.list (one-line "deb [options] URI SUITE COMPONENTS...") and *.sources
# (deb822 stanzas) files in APT_ROOT/sources.list.d. It takes the deb
# entries for bookworm, bookworm-updates and bookworm-security that carry
# main, where every package fetched lives; a third-party repository has a
# suite or components of its own and is left out. Each line keeps its
# entry's signed-by, else Debian's archive keyring. A mirror for bookworm
# itself is required: without one it fails in one line and prints nothing.
# Usage: third_party/apt_mirrors.sh [APT_ROOT]
#        (default $ZK_REV_APT_ROOT, else /etc/apt)
set -euo pipefail

root=${1:-${ZK_REV_APT_ROOT:-/etc/apt}}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# Both parsers print an entry as "SIGNED-BY URI SUITE COMPONENTS...", with
# "-" for an entry that names no key.

# One-line form. apt ends a line at its first '#'.
one_line='
{ sub(/#.*/, "") }
$1 != "deb" { next }
{
  key = "-"
  rest = substr($0, index($0, "deb") + 3)
  if (rest ~ /^[ \t]*\[/) {
    open_at = index(rest, "["); close_at = index(rest, "]")
    if (close_at == 0) next
    n = split(substr(rest, open_at + 1, close_at - open_at - 1), options, /[ \t]+/)
    for (i = 1; i <= n; i++)
      if (options[i] ~ /^signed-by=/) key = substr(options[i], 11)
    rest = substr(rest, close_at + 1)
  }
  $0 = rest
  for (i = 3; i <= NF; i++) components = components " " $i
  if (NF >= 3) print key, $1, $2 components
  components = ""
}'

# deb822 form: field names in any case, a line that starts with a blank
# continues the field above, a blank line ends a stanza. A key given in the
# stanza itself cannot go on one line; Debian's keyring stands in for it.
deb822='
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
function stanza(  key, nu, ns, u, s, i, j) {
  if ((" " field["types"] " ") ~ / deb / && tolower(field["enabled"]) !~ /^(no|false)$/) {
    key = field["signed-by"]
    if (key == "" || key ~ /BEGIN PGP/) key = "-"
    gsub(/[ \t,]+/, ",", key)
    nu = split(field["uris"], u, " ")
    ns = split(field["suites"], s, " ")
    for (i = 1; i <= nu; i++)
      for (j = 1; j <= ns; j++) print key, u[i], s[j], field["components"]
  }
  split("", field); name = ""
}
/^#/ { next }
/^[ \t]*$/ { stanza(); next }
/^[ \t]/ { if (name != "") field[name] = field[name] " " trim($0); next }
{
  colon = index($0, ":")
  name = tolower(trim(substr($0, 1, colon - 1)))
  field[name] = trim(substr($0, colon + 1))
}
END { stanza() }'

# The Debian suites with main, each mirror and suite once (the first entry
# wins), held back until bookworm itself is seen.
pick='
$3 == "bookworm" || $3 == "bookworm-updates" || $3 == "bookworm-security" {
  for (i = 4; i <= NF; i++) if ($i == "main") break
  if (i > NF) next
  uri = $2; sub(/\/+$/, "", uri)
  if (seen[uri " " $3]++) next
  lines = lines "deb-src [signed-by=" ($1 == "-" ? keyring : $1) "] " uri " " $3 " main\n"
  if ($3 == "bookworm") found = 1
}
END { if (!found) exit 1; printf "%s", lines }'

entries() {
  local file
  shopt -s nullglob
  for file in "$root/sources.list" "$root"/sources.list.d/*; do
    [ -f "$file" ] || continue
    case $file in
      *.list) awk "$one_line" "$file" ;;
      *.sources) awk "$deb822" "$file" ;;
    esac
  done
}

if ! entries | awk -v keyring="$keyring" "$pick"; then
  echo "third_party: no Debian bookworm mirror in $root/sources.list.d/*.sources (URIs:)" \
    "or $root/sources.list, $root/sources.list.d/*.list (deb lines)" >&2
  exit 1
fi
