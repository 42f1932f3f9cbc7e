#!/usr/bin/env bash
# Installs what the build needs, builds the sanitized configuration and runs every test: each case in
# a process of its own (ctest), then each test binary once whole, in random order.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j"$(nproc)"
ctest --preset debug

seed=$(( $(date +%s) % 99999 + 1 ))
echo "Each test binary whole, shuffled with --gtest_random_seed=$seed"
pids=()
for folder in build/debug/tests/*/; do
    binary="$PWD/build/debug/bin/$(basename "$folder")_tests"
    if [ -x "$binary" ]; then
        (cd "$folder" && "$binary" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1) &
        pids+=("$!")
    fi
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit "$failed"
