#!/usr/bin/env bash
# The main job: installs what is missing, builds ZK_REV.dll and filterhost
# for 32-bit and 64-bit Windows, and applies the filter to the bundled test
# chart under Wine, writing out/chart-reversed.png (all three channels, the
# default without a settings file) and out/chart-red.png (red alone), and
# makes the release packages in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target ZK_REV filterhost
done

mkdir -p out/settings-all out/settings-red
rm -f out/settings-all/zk_rev.dat
. scripts/lib/settings_file.sh
write_settings out/settings-red/zk_rev.dat 1 0 0   # red alone

host() {
  cmake/wine-run.sh win32 "$PWD/build/win32/wineprefix" build/win32/bin/filterhost.exe "$@"
}
host apply build/win32/bin/ZK_REV.dll samples/chart.png -o out/chart-reversed.png \
  --settings-dir out/settings-all --force
host apply build/win32/bin/ZK_REV.dll samples/chart.png -o out/chart-red.png \
  --settings-dir out/settings-red --force
WINEPREFIX="$PWD/build/win32/wineprefix" wineserver -k 2>/dev/null || true

bash scripts/package.sh

cat <<DONE
32-bit: $PWD/build/win32/bin/ZK_REV.dll and filterhost.exe
64-bit: $PWD/build/win64/bin/ZK_REV.dll and filterhost.exe
wrote $PWD/out/chart-reversed.png (all channels) and $PWD/out/chart-red.png (red alone)
DONE
