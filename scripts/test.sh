#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with only loopback
# reachable: inside a network namespace of its own when unshare is allowed.
# Prints how long the build and the tests took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build_start=$(date +%s)
bash scripts/build.sh
echo "Build time: $(( $(date +%s) - build_start )) s"
BUILD_DIR="${QORV_BUILD_DIR:-build}"
JOBS="${QORV_JOBS:-$(nproc)}"

export QORV_LOOPBACK_ONLY=1
export QT_QPA_PLATFORM=offscreen
CTEST=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300)

test_start=$(date +%s)
status=0
if unshare -n true 2>/dev/null; then
  echo "Running the tests in a network namespace with only loopback up."
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${CTEST[@]}" || status=$?
else
  echo "unshare is not allowed here: running the tests directly (QORV_LOOPBACK_ONLY=1 still guards every destination)."
  "${CTEST[@]}" || status=$?
fi
echo "Test time: $(( $(date +%s) - test_start )) s"
exit "$status"
