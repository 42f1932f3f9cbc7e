#!/usr/bin/env bash
# Builds the release configuration with the benchmarks and runs each one. Exits 1 when a goal fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release -DQINST_BENCH=ON >/dev/null
cmake --build --preset release --target benchmarks -j"$(nproc)"
echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
status=0
for program in build/release/bin/bench_*; do
  [ -x "$program" ] || continue
  "$program" || status=1
done
exit $status
