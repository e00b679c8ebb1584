#!/usr/bin/env bash
# filterhost's layers: includes run one way, cli -> batch -> plugin_host and
# codecs -> text, and nothing below cli/ writes to the console (the batch
# reports through the interface the command hands it). Inside codecs/, a
# format's folder includes only its own files, metadata/, shared/ and the
# model; metadata/ only shared/ and the model; shared/ only the model.
# Usage: layers_test.sh HOST_DIR
set -uo pipefail
. "$(dirname "$0")/../support/script_test.sh"
host=$1

# The includes of host/ files under FOLDER (recursively) whose target does
# not start with one of the ALLOWED prefixes (each a path below host/).
# Usage: includes_outside FOLDER ALLOWED...
includes_outside() {
  local folder=$1 line target prefix fits
  shift
  grep -rHn --include='*.h' --include='*.cpp' '#include "host/' "$host/$folder" 2>/dev/null |
    while IFS= read -r line; do
      target=$(sed -n 's/.*#include "host\/\([^"]*\)".*/\1/p' <<<"$line")
      fits=
      for prefix in "$@"; do [[ $target == "$prefix"* ]] && fits=1; done
      [ -n "$fits" ] || echo "$line"
    done
}

# Each layer and the layers it may include besides its own.
declare -A may_include=(
  [cli]="batch plugin_host codecs text"
  [batch]="plugin_host codecs text"
  [plugin_host]="text"
  [codecs]="text"
  [text]=""
)
for layer in "${!may_include[@]}"; do
  allowed=()
  for target in $layer ${may_include[$layer]}; do allowed+=("$target/"); done
  upward=$(includes_outside "$layer" "${allowed[@]}")
  if [ -z "$upward" ]; then ok "$layer/ includes only ${allowed[*]}"; else bad "$layer/ includes upward: $upward"; fi
done

# Inside codecs/: the model at the bottom, then shared/, then metadata/,
# then the formats side by side; the dispatch at the top sees them all.
codec_rooms=$(find "$host/codecs" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
declare -A room_may_include=([model]="" [shared]="model" [metadata]="model shared")
for room in $codec_rooms; do
  below=${room_may_include[$room]-"model shared metadata"}
  allowed=("codecs/$room/" text/)
  for target in $below; do allowed+=("codecs/$target/"); done
  across=$(includes_outside "codecs/$room" "${allowed[@]}")
  if [ -z "$across" ]; then ok "codecs/$room/ includes only ${allowed[*]}"; else bad "codecs/$room/ includes across: $across"; fi
done

# A folder is either a format's, named by its extension in the table, or
# one of the three shared rooms.
for room in $codec_rooms; do
  case $room in
    model | shared | metadata) ;;
    *) grep -q "\"\.$room\"" "$host/codecs/model/format_table.h" ||
      bad "codecs/$room/ is neither a format of the table nor a shared room" ;;
  esac
done

# Every unit lives in a layer, and the codecs' top holds only the dispatch.
stray=$(find "$host" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h')
if [ -z "$stray" ]; then ok "no unit outside the layers"; else bad "units outside the layers: $stray"; fi
top=$(find "$host/codecs" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) ! -name 'image_codec.*')
if [ -z "$top" ]; then ok "codecs/ holds only the dispatch at its top"; else bad "units at the top of codecs/: $top"; fi

# Code only: a comment may say where text would have gone.
printing=$(grep -rHnE --include='*.h' --include='*.cpp' \
  '\b(printf|fprintf|puts|fputs|fwrite|WriteConsole[AW]?)\s*\(|\b(stdout|stderr|std::cout|std::cerr)\b' \
  "$host"/{batch,plugin_host,codecs,text} 2>/dev/null | grep -vE '^[^:]+:[0-9]+:\s*(//|\*)')
if [ -z "$printing" ]; then ok "nothing below cli/ writes to the console"; else bad "console output below cli/: $printing"; fi

finish layers
