#!/usr/bin/env bash
# apt_mirrors.sh against small apt configurations made here: deb822 files
# alone, one-line files alone, both, and none that names a bookworm mirror,
# where fetch_sources.sh stops too before it runs apt.
# Usage: apt_mirrors_test.sh
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/script_test.sh"
script=$here/../../third_party/apt_mirrors.sh
fetch=$here/../../third_party/fetch_sources.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
debian_key=/usr/share/keyrings/debian-archive-keyring.gpg

put() { mkdir -p "$(dirname "$1")" && cat > "$1"; }

# CASE ROOT EXPECTED: the lines printed, and nothing on stderr.
expect_lines() {
  local name=$1 root=$2 want=$3 status=0
  bash "$script" "$root" >"$work/out" 2>"$work/err" || status=$?
  if [ $status -eq 0 ] && [ "$(cat "$work/out")" = "$want" ] && [ ! -s "$work/err" ]; then
    ok "$name"
  else
    bad "$name: status $status, printed:"; cat "$work/out" "$work/err"
    echo "expected:"; echo "$want"
  fi
}

# CASE ROOT: a non-zero status, nothing printed, one line saying where it looked.
expect_refusal() {
  local name=$1 root=$2 status=0
  bash "$script" "$root" >"$work/out" 2>"$work/err" || status=$?
  if [ $status -ne 0 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
     grep -qF "$root/sources.list.d/*.sources" "$work/err" && grep -qF "$root/sources.list," "$work/err"; then
    ok "$name"
  else
    bad "$name: status $status, printed:"; cat "$work/out" "$work/err"
  fi
}

# deb822 only: the security archive in a stanza of its own, field names in
# lower case, a folded Suites field and a key given in the stanza; a
# disabled stanza, another program's repository and a file that does not
# end in .sources are left out.
root=$work/deb822
put "$root/sources.list.d/debian.sources" <<'EOF'
Types: deb
# the mirror's snapshot of the day
URIs: http://mirror.example/debian/
Suites: bookworm bookworm-updates
Components: main contrib non-free-firmware
Signed-By: /usr/share/keyrings/mirror.gpg

types: deb deb-src
uris: http://mirror.example/debian-security
suites: bookworm-security
components: main

Types: deb
URIs: http://old.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://second.example/debian
Suites: bookworm
 bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZexamplekeyexamplekey
 -----END PGP PUBLIC KEY BLOCK-----
EOF
put "$root/sources.list.d/nodesource.sources" <<'EOF'
Types: deb
URIs: https://node.example/node_20.x
Suites: nodistro
Components: main
Signed-By: /usr/share/keyrings/nodesource.gpg
EOF
put "$root/sources.list.d/debian.sources.disabled" <<'EOF'
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
EOF
expect_lines "deb822 stanzas" "$root" "\
deb-src [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm-updates main
deb-src [signed-by=$debian_key] http://mirror.example/debian-security bookworm-security main
deb-src [signed-by=$debian_key] http://second.example/debian bookworm main
deb-src [signed-by=$debian_key] http://second.example/debian bookworm-updates main"

# One-line only: options in brackets, with and without blanks inside,
# comments whole and trailing, a .list file in sources.list.d; deb-src,
# another release and repositories without main (the words of a comment
# are no components) are left out.
root=$work/one-line
put "$root/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm main contrib
deb-src http://source.example/debian bookworm main
deb http://mirror.example/debian bookworm-updates main
deb http://other.example/debian bookworm contrib # main is on mirror.example
deb [ signed-by=/usr/share/keyrings/mirror.gpg ] http://mirror.example/debian-security bookworm-security main
deb http://mirror.example/debian bullseye main
deb [signed-by=/usr/share/keyrings/docker.gpg] https://download.example/linux/debian bookworm stable
EOF
put "$root/sources.list.d/extra.list" <<'EOF'
deb http://extra.example/debian bookworm main
EOF
expect_lines "one-line entries" "$root" "\
deb-src [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm main
deb-src [signed-by=$debian_key] http://mirror.example/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian-security bookworm-security main
deb-src [signed-by=$debian_key] http://extra.example/debian bookworm main"

# Both: sources.list first, as apt reads it, and a mirror and suite named
# in both forms once.
root=$work/both
put "$root/sources.list" <<'EOF'
deb http://mirror.example/debian bookworm main
EOF
put "$root/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/mirror.gpg

Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
EOF
expect_lines "both forms" "$root" "\
deb-src [signed-by=$debian_key] http://mirror.example/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm-updates main
deb-src [signed-by=$debian_key] http://security.example/debian-security bookworm-security main"

# None: no files at all; or only the security archive, a disabled stanza
# and source entries, which do not stand in for bookworm itself.
expect_refusal "no apt configuration" "$work/empty"
root=$work/no-bookworm
put "$root/sources.list" <<'EOF'
deb http://mirror.example/debian-security bookworm-security main
deb-src http://mirror.example/debian bookworm main
EOF
put "$root/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://source.example/debian
Suites: bookworm
Components: main
EOF
expect_refusal "no bookworm mirror" "$root"

# fetch_sources.sh, told to read that configuration, says the same line alone.
status=0
ZK_REV_APT_ROOT=$root bash "$fetch" "$work/dest" >"$work/out" 2>"$work/err" || status=$?
if [ $status -ne 0 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF "no Debian bookworm mirror in $root/" "$work/err" &&
   [ ! -e "$work/dest/apt/update.log" ]; then
  ok "fetch_sources.sh stops without a mirror"
else
  bad "fetch_sources.sh without a mirror: status $status, printed:"; cat "$work/out" "$work/err"
fi

finish apt_mirrors
