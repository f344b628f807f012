#!/usr/bin/env bash
# Runs every benchmark program once, one after another, as the README's
# Performance table was made; each one's output goes to a file of its own
# in the folder given (default: build/bench-results), headed by the time
# and the machine's load average. Builds the program and the benchmarks
# first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QORV_BUILD_DIR:-build}"
QORV_BUILD_BENCH=ON bash scripts/build.sh
OUT="${1:-$BUILD_DIR/bench-results}"
mkdir -p "$OUT"
export QORV_LOOPBACK_ONLY=1 QT_QPA_PLATFORM=offscreen
for bench in data startup dose planning needs loadsave orders catalogue medication reports lids labels console \
  console_cycle patients history_listings category category_run adherence listings dispenser exchange care; do
  program=$(find "$BUILD_DIR/bench" -type f -name "qorv_bench_$bench" -perm -u+x | head -n 1)
  if [ -z "$program" ]; then
    echo "qorv_bench_$bench: not built" >&2
    continue
  fi
  {
    echo "# $(date -u '+%F %T') load average $(cut -d' ' -f1-3 /proc/loadavg)"
    "$program" 2>&1 || echo "# exit status $?"
    echo "# $(date -u '+%F %T') load average $(cut -d' ' -f1-3 /proc/loadavg)"
  } >"$OUT/$bench.txt"
  echo "qorv_bench_$bench done"
done
