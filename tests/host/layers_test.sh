#!/usr/bin/env bash
# filterhost's layers: includes run one way, cli -> batch -> plugin_host and
# codecs -> text, and nothing below cli/ writes to the console (the batch
# reports through the interface the command hands it).
# Usage: layers_test.sh HOST_DIR
set -uo pipefail
. "$(dirname "$0")/../support/script_test.sh"
host=$1

# Each layer and the layers it may include besides its own.
declare -A may_include=(
  [cli]="batch plugin_host codecs text"
  [batch]="plugin_host codecs text"
  [plugin_host]="text"
  [codecs]="text"
  [text]=""
)
for layer in "${!may_include[@]}"; do
  allowed="$layer ${may_include[$layer]}"
  upward=$(grep -Hn '#include "host/' "$host/$layer"/*.{h,cpp} 2>/dev/null |
    while IFS= read -r line; do
      target=$(sed -n 's/.*#include "host\/\([a-z_]*\)\/.*/\1/p' <<<"$line")
      [[ " $allowed " == *" $target "* ]] || echo "$line"
    done)
  if [ -z "$upward" ]; then ok "$layer/ includes only $allowed"; else bad "$layer/ includes upward: $upward"; fi
done

# Every unit lives in a layer.
stray=$(find "$host" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h')
if [ -z "$stray" ]; then ok "no unit outside the layers"; else bad "units outside the layers: $stray"; fi

# Code only: a comment may say where text would have gone.
printing=$(grep -HnE '\b(printf|fprintf|puts|fputs|fwrite|WriteConsole[AW]?)\s*\(|\b(stdout|stderr|std::cout|std::cerr)\b' \
  "$host"/{batch,plugin_host,codecs,text}/*.{h,cpp} 2>/dev/null | grep -vE '^[^:]+:[0-9]+:\s*(//|\*)')
if [ -z "$printing" ]; then ok "nothing below cli/ writes to the console"; else bad "console output below cli/: $printing"; fi

finish layers
