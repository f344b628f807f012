#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present).
# QORV_SANITIZE=address,undefined builds with those sanitizers; give it its
# own QORV_BUILD_DIR (e.g. build-asan), as every object is compiled anew.
# The benchmark programs are built only when asked (QORV_BUILD_BENCH=ON, as
# scripts/bench.sh does): the program and its tests do not need them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QORV_BUILD_DIR:-build}"
JOBS="${QORV_JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORV_DEBUG_INFO="${QORV_DEBUG_INFO:-none}" -DQORV_SANITIZE="${QORV_SANITIZE:-}" \
  -DQORV_BUILD_BENCH="${QORV_BUILD_BENCH:-OFF}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
