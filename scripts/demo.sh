#!/usr/bin/env bash
# Installs what the build needs, builds the programs, creates the demo machine from samples/, plugs the
# DVB-T adapter into it and shows the machine; then drives the simulated adapter through its driver.
# bdatune follows WINSIM_MACHINE: on a machine it runs the driver the machine installed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)" --target winsim bdatune ntrbda2
bin=build/release/bin
machine=build/demo-machine
rm -rf "$machine"
"$bin/winsim" new "$machine" --from samples/demo-machine/xp-media-center.json
export WINSIM_MACHINE="$PWD/$machine"
"$bin/winsim" plug usb 1E3B 9251 --desc "DVB-T USB adapter"
"$bin/winsim" show
"$bin/winsim" hwids
"$bin/winsim" files 'C:\Program Files\Tavikon'
# bdatune on the machine runs the driver the machine installed for its adapter; there is none yet.
"$bin/bdatune" stats || echo "(no driver installed yet)"
# The driver's bench: the driver module with an adapter of bdatune's own, no machine.
env -u WINSIM_MACHINE "$bin/bdatune" tune 474000 stats pids add 0 0x100 0x101 record "$machine/capture.ts" --seconds 2
