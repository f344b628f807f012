#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present).
# QORV_SANITIZE=address,undefined builds with those sanitizers; give it its
# own QORV_BUILD_DIR (e.g. build-asan), as every object is compiled anew.
# The benchmark programs are built only when asked (QORV_BUILD_BENCH=ON, as
# scripts/bench.sh does): the program and its tests do not need them.
# QORV_WERROR=1 (.ci/run sets it) fails the build on any compiler or linker
# warning, listing them. It reads the build's output rather than adding
# -Werror, so a CI build has the same compile commands as a developer's and
# reuses what ccache holds of it (ccache gives back a cached compile's
# warnings too). In a build folder where only some files were compiled, only
# their warnings are seen: a fresh clone sees them all.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QORV_BUILD_DIR:-build}"
JOBS="${QORV_JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORV_DEBUG_INFO="${QORV_DEBUG_INFO:-none}" -DQORV_SANITIZE="${QORV_SANITIZE:-}" \
  -DQORV_BUILD_BENCH="${QORV_BUILD_BENCH:-OFF}" >/dev/null
if [ "${QORV_WERROR:-0}" != 1 ]; then
  exec cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
fi
output="$BUILD_DIR/build-output.log"
status=0
cmake --build "$BUILD_DIR" -j "$JOBS" "$@" 2>&1 | tee "$output" || status=$?
if ((status)); then
  exit "$status"
fi
if grep -q 'warning:' "$output"; then
  echo
  echo "The build gave $(grep -c 'warning:' "$output") warning lines (QORV_WERROR=1: none is allowed):"
  grep 'warning:' "$output" | sort -u
  exit 1
fi
