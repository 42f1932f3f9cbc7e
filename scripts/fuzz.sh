#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for SECONDS (default 60) on a
# copy of its seed corpus in tests/fuzz/corpus, FUZZ_JOBS targets at a time (default 4); prints the
# runs and the findings of every target.
# Exits non-zero when a target finds a crash, a leak or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${FUZZ_JOBS:-4}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs one target on a copy of its corpus; leaves its exit status in $work/NAME/status.
run_target() {
  local name="$1" status=0
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  cp -r "tests/fuzz/corpus/$name/." "$work/$name/corpus/"
  (cd "$work/$name" && "$OLDPWD/build/fuzz/bin/$name" -max_total_time="$seconds" -timeout=25 \
     -artifact_prefix="$work/$name/artifacts/" corpus >log.txt 2>&1) || status=$?
  echo "$status" >"$work/$name/status"
}

names=()
for corpus in tests/fuzz/corpus/*/; do
  names+=("$(basename "$corpus")")
done
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$name" &
done
wait

failed=0
printf '%-24s %10s %10s  %s\n' target runs findings result
for name in "${names[@]}"; do
  status="$(cat "$work/$name/status")"
  runs="$(grep -oE '^Done [0-9]+ runs' "$work/$name/log.txt" | grep -oE '[0-9]+' || echo 0)"
  findings="$(find "$work/$name/artifacts" -type f | wc -l)"
  result=ok
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    result="FAILED (exit $status); see below"
    failed=1
  fi
  printf '%-24s %10s %10s  %s\n' "$name" "$runs" "$findings" "$result"
  if [ "$result" != ok ]; then
    grep -E 'ERROR|SUMMARY|runtime error|deadly' "$work/$name/log.txt" | head -5 || true
    mkdir -p build/fuzz/findings/"$name"
    cp "$work/$name/artifacts/"* build/fuzz/findings/"$name"/ 2>/dev/null || true
  fi
done
exit "$failed"
