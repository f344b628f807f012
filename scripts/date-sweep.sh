#!/usr/bin/env bash
# Runs the whole suite with the clock moved to the days where a test that
# builds its dates from today and then groups them (by week, month or year)
# breaks: every day of 1 to 21 January, the first and last day of months of
# 28, 29, 30 and 31 days, and both daylight-saving changes of Europe/Madrid.
# Too slow for every submission; run it before a release:
#
#     bash scripts/date-sweep.sh            # every date of the list
#     bash scripts/date-sweep.sh 2027-01-10 # only the dates given
#
# Exits non-zero when a date fails and lists the dates that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if ! command -v faketime >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends faketime
fi
bash scripts/build.sh
BUILD_DIR="${QORV_BUILD_DIR:-build}"
JOBS="${QORV_JOBS:-4}"

# Each entry: the moment the clock starts at (it runs on from there).
# The daylight-saving entries start half an hour before the change, so the
# suite runs across it.
DATES=()
for d in $(seq -w 1 21); do DATES+=("2027-01-$d 10:00:00"); done
DATES+=(
  "2027-02-01 10:00:00" "2027-02-28 10:00:00"   # 28 days
  "2028-02-01 10:00:00" "2028-02-29 10:00:00"   # 29 days
  "2027-04-01 10:00:00" "2027-04-30 10:00:00"   # 30 days
  "2027-03-01 10:00:00" "2027-03-31 10:00:00"   # 31 days
  "2027-12-31 10:00:00"
  "2027-03-28 01:30:00"                         # 02:00 becomes 03:00
  "2027-10-31 02:30:00"                         # 03:00 becomes 02:00
)
if (($#)); then
  DATES=()
  for d in "$@"; do
    case "$d" in *:*) DATES+=("$d") ;; *) DATES+=("$d 10:00:00") ;; esac
  done
fi

export QORV_LOOPBACK_ONLY=1 QT_QPA_PLATFORM=offscreen TZ=Europe/Madrid
# Timers and time-outs keep the real monotonic clock.
export DONT_FAKE_MONOTONIC=1
# The suite mostly waits (timers, peers, child processes), so several dates
# run at once, each in a network namespace of its own (its own loopback, so
# the tests' local peers never meet).
PARALLEL="${QORV_SWEEP_PARALLEL:-4}"
CTEST=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300)
RUN=("${CTEST[@]}")
if unshare -n true 2>/dev/null; then
  RUN=(unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${CTEST[@]}")
fi
LOGS="$BUILD_DIR/date-sweep"
rm -rf "$LOGS"
mkdir -p "$LOGS"

run_date() {
  local when="$1" log="$LOGS/${1// /_}.log"
  if faketime "$when" "${RUN[@]}" > "$log" 2>&1; then
    echo "passed  $when"
  else
    echo "FAILED  $when:"
    grep -E '^[[:space:]]*[0-9]+ - ' "$log" || tail -n 5 "$log"
    touch "$log.failed"
  fi
}

for when in "${DATES[@]}"; do
  while (($(jobs -rp | wc -l) >= PARALLEL)); do wait -n || true; done
  run_date "$when" &
done
wait

failed=("$LOGS"/*.failed)
if [ -e "${failed[0]}" ]; then
  echo "Failed on ${#failed[@]} of ${#DATES[@]} dates; logs in $LOGS/"
  exit 1
fi
echo "Passed on every date (${#DATES[@]}), TZ=$TZ."
