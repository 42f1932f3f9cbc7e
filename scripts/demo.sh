#!/usr/bin/env bash
# Installs what the build needs, builds the programs, creates the demo machine from samples/, plugs the
# DVB-T adapter into it, installs the adapter's driver with qInst_Tools in a silent automatic run, shows
# what the install left on the machine, watches television through the installed driver with bdatune
# (ffprobe shows the recorded programme, one picture is saved as build/demo-machine/frame.png), and
# uninstalls the driver again. Then the same silent install and uninstall on a 64-bit Windows 7
# machine with User Account Control on, through the elevation, printing both exit codes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)" --target winsim bdatune ntrbda2 qInstallDll qInst_Tools
bin=build/release/bin
machine=build/demo-machine
rm -rf "$machine"
"$bin/winsim" new "$machine" --from samples/demo-machine/xp-media-center.json
export WINSIM_MACHINE="$PWD/$machine"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Qt's runtime folder, of this run's own (mktemp makes it mode 0700).
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
"$bin/winsim" plug usb 1E3B 9251 --desc "DVB-T USB adapter"
"$bin/winsim" show
"$bin/winsim" hwids
# bdatune on the machine runs the driver the machine installed for its adapter; there is none yet.
"$bin/bdatune" stats || echo "(no driver installed yet)"

echo "== qInst_Tools 1 925 /s"
"$bin/qInst_Tools" 1 925 /s  # a failed silent run exits 1 and stops the demo
"$bin/winsim" drivers
"$bin/winsim" services | grep -i ntrbda2
"$bin/winsim" files 'C:\WINDOWS\system32\drivers'
"$bin/winsim" log | grep -v -E '^(PCI|USB)\\' | tail -20

echo "== bdatune on the machine"
"$bin/bdatune" tune 474000 stats pids add 0 0x11 0x100 0x101 0x102 record "$machine/capture.ts" --seconds 2
echo "== what a player sees in the recording"
ffprobe -hide_banner "$machine/capture.ts"
ffmpeg -v error -i "$machine/capture.ts" -f null - && echo "every picture and audio frame decodes"
ffmpeg -v error -y -i "$machine/capture.ts" -frames:v 1 "$machine/frame.png"
echo "one picture saved as $machine/frame.png"

echo "== qInst_Tools 0 925 /s"
"$bin/qInst_Tools" 0 925 /s
"$bin/winsim" drivers
"$bin/winsim" files 'C:\WINDOWS\system32\drivers'

# The same description on 64-bit Windows 7 with User Account Control on: the tool starts itself
# again through "runas", the machine's elevation prompt approves, and the first process waits for
# the elevated one and ends with its exit code.
machine7=build/demo-machine-7
rm -rf "$machine7"
"$bin/winsim" new "$machine7" --from samples/demo-machine/xp-media-center.json --os 7
export WINSIM_MACHINE="$PWD/$machine7"
"$bin/winsim" plug usb 1E3B 9251 --desc "DVB-T USB adapter"
echo "== Windows 7 x64, UAC on: qInst_Tools 1 925 /s"
install_code=0
"$bin/qInst_Tools" 1 925 /s || install_code=$?
echo "exit code $install_code"
"$bin/winsim" runs
"$bin/winsim" drivers
echo "== Windows 7 x64, UAC on: qInst_Tools 0 925 /s"
uninstall_code=0
"$bin/qInst_Tools" 0 925 /s || uninstall_code=$?
echo "exit code $uninstall_code"
"$bin/winsim" drivers
echo "Windows 7 x64 through the elevation: install exit code $install_code, uninstall exit code $uninstall_code"
