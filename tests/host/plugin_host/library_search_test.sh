#!/usr/bin/env bash
# filterhost run from a folder that holds planted libraries, as a batch in a
# folder of downloaded files does, with the plug-ins in another folder. A
# plug-in asks for libraries by bare name: one it imports, whose good copy
# lies beside it, and one it loads while filtering, of which only the
# planted copy exists; neither may come from the current folder, and the
# image must go through. A plug-in whose import exists only as a planted
# copy must not load at all.
# Usage: library_search_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}
im=/usr/bin/convert

work=$(mktemp -d)
[ -n "${FILTERHOST_TEST_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# The planted copies go in the current folder only: beside filterhost.exe
# they would be found by any search order, and the test would say nothing.
no_copy_beside_filterhost() {
  local name
  for name in probe_neighbour.dll probe_stray.dll stray_importer.dll; do
    if [ -e "$bin/$name" ]; then echo "$bin/$name lies beside filterhost.exe" >&2; return 1; fi
  done
}
must "no probe library beside filterhost.exe" no_copy_beside_filterhost
make_folders() (
  set -e
  mkdir plugins settings downloads
  cp "$bin"/search_probe/{search_probe,probe_neighbour,stray_importer}.dll plugins/
  cp "$bin"/planted/{probe_neighbour,probe_stray}.dll downloads/
  "$im" rose: downloads/rose.png
)
must "make the plug-in, download and settings folders" make_folders
cd downloads || exit 1

if "${runner[@]}" "$bin/filterhost.exe" apply ../plugins/search_probe.dll rose.png -o out.png \
     --settings-dir ../settings --quiet 2>../stderr; then
  ok "filterhost apply succeeds with planted libraries in the current folder"
else
  bad "filterhost apply failed: $(cat ../stderr)"
fi
[ -f out.png ] && ok "the result is written" || bad "no result"

# What the probe saw: each number is the origin of the copy that loaded, 1
# the good one beside the plug-in, 2 the planted one, 0 none.
read -r _ neighbour _ stray _ control <../settings/probe.log 2>/dev/null
while read -r what got want text; do
  if [ "$got" = "$want" ]; then ok "$text"; else bad "$text (got $got, want $want)"; fi
done <<END
neighbour ${neighbour:-none} 1 the plug-in's import comes from the plug-in's folder, not the current one
stray ${stray:-none} 0 a bare-name load at filtering time does not find the library in the current folder
control ${control:-none} 2 the planted copy loads when named by path, so the line above could see it
END

# The plug-in's imports are looked for beside it and in the default folders,
# and nowhere else.
status=0
"${runner[@]}" "$bin/filterhost.exe" info ../plugins/stray_importer.dll >/dev/null 2>../stderr || status=$?
message=$(cat ../stderr)
if [ $status -eq 3 ] && [[ $message == "filterhost: cannot load plug-in '../plugins/stray_importer.dll': "* ]]; then
  ok "a plug-in whose import exists only in the current folder is not loaded"
else
  bad "a plug-in whose import exists only in the current folder: status $status, '$message'"
fi

finish library_search
