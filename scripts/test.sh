#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with only loopback
# reachable: inside a network namespace of its own when unshare is allowed.
# Prints how long the build and the tests took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

# CPU time (user + system, in hundredths of a second) of every finished child
# of this shell so far, read without starting a process of its own.
child_cpu() {
  local st
  read -r -a st < /proc/$$/stat
  echo $(( (st[15] + st[16]) * 100 / $(getconf CLK_TCK) ))
}
cpu_text() { printf '%d.%02d CPU-minutes' $(( $1 / 6000 )) $(( ($1 % 6000) * 100 / 6000 )); }

build_start=$(date +%s)
build_cpu_start=$(child_cpu)
bash scripts/build.sh
build_cpu=$(( $(child_cpu) - build_cpu_start ))
echo "Build time: $(( $(date +%s) - build_start )) s, $(cpu_text "$build_cpu")"
BUILD_DIR="${QORV_BUILD_DIR:-build}"
JOBS="${QORV_JOBS:-$(nproc)}"

export QORV_LOOPBACK_ONLY=1
export QT_QPA_PLATFORM=offscreen
CTEST=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300)

test_start=$(date +%s)
test_cpu_start=$(child_cpu)
status=0
if unshare -n true 2>/dev/null; then
  echo "Running the tests in a network namespace with only loopback up."
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${CTEST[@]}" || status=$?
else
  echo "unshare is not allowed here: running the tests directly (QORV_LOOPBACK_ONLY=1 still guards every destination)."
  "${CTEST[@]}" || status=$?
fi
test_cpu=$(( $(child_cpu) - test_cpu_start ))
echo "Test time: $(( $(date +%s) - test_start )) s, $(cpu_text "$test_cpu")"
echo "Build and tests: $(cpu_text $(( build_cpu + test_cpu )))"
exit "$status"
