#!/usr/bin/env bash
# Installs what is missing, builds, and starts the full edition "Qorv" in a
# program folder of its own (QORV_HOME, default ~/.local/share/qorv), which
# holds the settings, the log and the databases created on first start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR="${QORV_BUILD_DIR:-build}"
export QORV_HOME="${QORV_HOME:-$HOME/.local/share/qorv}"
mkdir -p "$QORV_HOME"
echo "Program folder: $QORV_HOME"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Qorv inside a virtual display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/src/main/Qorv" "$@"
fi
exec "$BUILD_DIR/src/main/Qorv" "$@"
