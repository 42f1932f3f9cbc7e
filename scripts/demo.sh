#!/usr/bin/env bash
# Installs what the build needs, builds the tools, creates the demo machine from samples/ and shows it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)" --target winsim
machine=build/demo-machine
rm -rf "$machine"
build/release/bin/winsim new "$machine" --from samples/demo-machine/xp-media-center.json
export WINSIM_MACHINE="$PWD/$machine"
build/release/bin/winsim show
build/release/bin/winsim reg query 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
build/release/bin/winsim files 'C:\Program Files\Tavikon'
