#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs bench_* built into <build>/bench, then
# the throughput scripts bench/*.bench.sh (each gets the build folder as its argument).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || status=1
done
for s in "$here"/*.bench.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  bash "$s" "$build" || status=1
done
exit $status
