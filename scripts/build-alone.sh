#!/usr/bin/env bash
# Builds every source on its own, as an IDE or a newcomer compiles the file
# they opened: no batches (QORV_UNITY_BATCH=1) and no precompiled headers, so
# a source or header that leans on what a batch neighbour or the shared
# header included fails here. It compiles each file once, several times
# the cost of the ordinary build, so it is not part of .ci/run: run it
# before a release or after moving includes. Into build-alone/ (or
# QORV_BUILD_DIR); extra arguments go to the build (e.g. a target name).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QORV_BUILD_DIR:-build-alone}"
JOBS="${QORV_JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_DEBUG_INFO=none \
  -DQORV_UNITY_BATCH=1 -DQORV_PCH=OFF -DQORV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
