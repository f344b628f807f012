#!/usr/bin/env bash
# Builds the code that reads what comes from outside and holds the blisters
# with AddressSanitizer and UndefinedBehaviorSanitizer, and runs its suites:
# loading, machine, data and rules (the fuzz seeds of the load files, the
# machine's messages and the scanned codes among them). A read past a
# buffer, a use after free, a leak, a signed overflow or a bad shift ends
# the test that meets it, with where it happened.
# Every object is compiled anew with the checks (in build-asan/, or
# QORV_BUILD_DIR), several times the cost of the ordinary build, so it is
# not part of .ci/run: run it after a change to a parser, a buffer, the
# machine link or a load's cells, and before a release.
# Extra arguments go to ctest (e.g. -R '^machine\.' to run one suite).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export QORV_BUILD_DIR="${QORV_BUILD_DIR:-build-asan}"
JOBS="${QORV_JOBS:-$(nproc)}"
SUITES=(loading machine data rules)

targets=()
for s in "${SUITES[@]}"; do
  targets+=("qorv_${s}_tests")
done
QORV_SANITIZE=address,undefined QORV_DEBUG_INFO=line bash scripts/build.sh --target "${targets[@]}"

# The checks slow the code about threefold: waits get room in proportion.
export QORV_TEST_WAIT_SCALE="${QORV_TEST_WAIT_SCALE:-4}"
export QORV_LOOPBACK_ONLY=1
export QT_QPA_PLATFORM=offscreen
# Leaks are checked as each test program ends. strict_string_checks is left
# off: libssh hands strndup a counted string without a terminator, which
# that check takes for a read past the end.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

pattern="^($(IFS='|'; echo "${SUITES[*]}"))\\."
CTEST=(ctest --test-dir "$QORV_BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 1200 -R "$pattern" "$@")
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${CTEST[@]}"
fi
echo "unshare is not allowed here: running the tests directly (QORV_LOOPBACK_ONLY=1 still guards every destination)."
exec "${CTEST[@]}"
