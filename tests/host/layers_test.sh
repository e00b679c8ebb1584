#!/usr/bin/env bash
# filterhost's layers: includes run one way, cli -> batch -> plugin_host and
# codecs -> text, and nothing below cli/ writes to the console (the batch
# reports through the interface the command hands it). Inside codecs/, a
# format's folder includes only its own files, metadata/, shared/ and the
# model; metadata/ only shared/ and the model; shared/ only the model. The
# model and metadata/ name no format (the EXIF thumbnail, which is a JPEG,
# aside). With the build's link graph (host_layers.txt: "layer: the layers
# it uses"), each layer's library links the same way; the build itself
# links each layer alone, so a call across a line fails it.
# Usage: layers_test.sh HOST_DIR [LINK_GRAPH]
set -uo pipefail
. "$(dirname "$0")/../support/script_test.sh"
host=$1 graph=${2:-}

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

# A folder is either a format's, which declares its row and is in the one
# list of formats, or one of the three shared rooms.
formats=()
for room in $codec_rooms; do
  case $room in
    model | shared | metadata) ;;
    *)
      formats+=("$room")
      if [ -f "$host/codecs/$room/${room}_format.cpp" ] &&
        grep -q "#include \"host/codecs/$room/${room}_format.h\"" "$host/codecs/image_formats.cpp"; then
        ok "codecs/$room/ declares its row, which the list of formats takes"
      else
        bad "codecs/$room/ is neither a format with its row in the list nor a shared room"
      fi ;;
  esac
done

# Identifiers only, comments and strings aside: the model and metadata/
# speak of images, blocks and rows, not of a format.
format_names='png|jpe?g|jfif|bmp|gif|tga|tiff?|webp|heif|heic|avif|ico|psd|p[bgpan]m|netpbm'
named=$(find "$host/codecs/model" "$host/codecs/metadata" -name '*.h' -o -name '*.cpp' |
  grep -v '/metadata/exif_thumbnail\.' | while read -r file; do
    sed -E -e 's#//.*##' -e 's#"([^"\\]|\\.)*"#""#g' "$file" |
      grep -noiE "[A-Za-z_0-9]*($format_names)[A-Za-z_0-9]*" |
      sed "s#^#$file:#"
  done)
if [ -z "$named" ]; then ok "model/ and metadata/ name no format"; else bad "a format named below the formats: $named"; fi

# Every unit lives in a layer, and the codecs' top holds only the dispatch.
stray=$(find "$host" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h')
if [ -z "$stray" ]; then ok "no unit outside the layers"; else bad "units outside the layers: $stray"; fi
top=$(find "$host/codecs" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) ! -name 'image_codec.*' ! -name 'image_formats.*')
if [ -z "$top" ]; then ok "codecs/ holds only the list of formats and the dispatch at its top"; else bad "units at the top of codecs/: $top"; fi

# The link graph: each layer's library uses the layers it may and no other.
if [ -n "$graph" ]; then
  format_layers=$(printf 'zk_host_%s ' "${formats[@]}")
  declare -A may_use=(
    [zk_host_model]="" [zk_host_shared]="zk_host_model" [zk_host_metadata]="zk_host_model zk_host_shared"
    [zk_host_codecs]="zk_host_model $format_layers" [zk_host_text]="" [zk_host_plugin_host]="zk_host_text"
    [zk_host_batch]="zk_host_codecs zk_host_metadata zk_host_model zk_host_plugin_host zk_host_text"
  )
  for format in "${formats[@]}"; do may_use[zk_host_$format]="zk_host_model zk_host_shared zk_host_metadata"; done
  [ -s "$graph" ] || bad "no link graph in $graph"
  while IFS=: read -r layer uses; do
    [ -n "$layer" ] || continue
    if [ -z "${may_use[$layer]+known}" ]; then bad "$layer is a library of no known layer"; continue; fi
    wrong=
    for use in $uses; do
      case $use in zk_host_*) [[ " ${may_use[$layer]} " == *" $use "* ]] || wrong+=" $use" ;; esac
    done
    if [ -z "$wrong" ]; then ok "$layer links only what it may use"; else bad "$layer links across a line:$wrong"; fi
  done <"$graph"
fi

# Code only: a comment may say where text would have gone.
printing=$(grep -rHnE --include='*.h' --include='*.cpp' \
  '\b(printf|fprintf|puts|fputs|fwrite|WriteConsole[AW]?)\s*\(|\b(stdout|stderr|std::cout|std::cerr)\b' \
  "$host"/{batch,plugin_host,codecs,text} 2>/dev/null | grep -vE '^[^:]+:[0-9]+:\s*(//|\*)')
if [ -z "$printing" ]; then ok "nothing below cli/ writes to the console"; else bad "console output below cli/: $printing"; fi

finish layers
