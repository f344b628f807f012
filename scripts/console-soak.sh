#!/usr/bin/env bash
# Run by hand, not by the test run: three consoles of three workstations on
# one load folder and one database, each with its own simulated machine,
# killed every 1-4 s and near the machine's close; then an operator at one
# console, its service on, answers every doubtful blister truthfully (as the
# machines' logs say) and the console serves what is left. Checked: no
# blister filled twice, none filled without a stored load or a message, and
# at the end every blister filled and stored exactly once, no file or mark
# left. QORV_SOAK_SEED seeds the soak's own kills.
# QORV_SOAK_BLISTERS sets how many blisters (300); QORV_SOAK_KEEP=1 keeps
# the folders; QORV_SOAK_VERBOSE=1 echoes what each console says;
# QORV_SOAK_SELF_KILLS is the chance per thousand that a console stops
# itself at a machine's close and at a save (40); QORV_SOAK_NO_KILLS=1
# leaves out the soak's own kills. Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QORV_BUILD_DIR:-build}"
export QORV_LOOPBACK_ONLY=1
export QT_QPA_PLATFORM=offscreen
run=("$BUILD_DIR/tests/loading/qorv_loading_tests" --gtest_also_run_disabled_tests
     --gtest_filter=ConsoleSoak.DISABLED_ThreeConsolesWithKills)
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${run[@]}"
fi
echo "unshare refused: running without a network namespace of its own" >&2
exec "${run[@]}"
