#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache mold pkg-config
  # The house style, checked by .ci/run (scripts/check-format.sh).
  clang-format
  # The sources a change touches pass .clang-tidy (scripts/check-tidy.sh).
  clang-tidy
  qt6-base-dev libqt6sql6-sqlite qt6-serialport-dev qt6-charts-dev qt6-svg-dev
  # Bulk imports bind straight through SQLite on Qt's own connection.
  libsqlite3-dev
  # The webcam of the blister and patient photographs.
  qt6-multimedia-dev
  # Qt's own texts (file dialogs, buttons) in the program's languages.
  qt6-translations-l10n
  libgl-dev libqt6opengl6-dev
  libssl-dev libzint-dev libqrencode-dev libssh-dev libcurl4-openssl-dev
  nlohmann-json3-dev
  # The NFC card reader (PC/SC); pcscd and libccid run the reader itself.
  libpcsclite-dev pcscd libccid
  libgtest-dev libgmock-dev
  # Grid export to spreadsheet files.
  libxlsxwriter-dev unzip
  # Patient letters filled inside Word and ODF templates.
  libzip-dev
  iproute2 util-linux xvfb xauth fonts-dejavu-core
  # Label fonts (metric stand-ins for Arial, Courier New, Arial Narrow) and
  # the test-time readers of printed labels: PDF words, QR/EAN, DataMatrix.
  fonts-liberation fonts-liberation2 poppler-utils zbar-tools dmtx-utils
  # Reading back the RTF export of printed reports.
  unrtf
  # A private print spooler for the tests of printing through a queue whose
  # printer has margins, and ghostscript to measure where a job's ink lands.
  cups-daemon cups-client cups-filters ghostscript
  # Unit-dose XML orders (read without DTDs or entities).
  libpugixml-dev
  # The tests that watch which files the running program opens, and which
  # folders it syncs, with the stack of each call.
  strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
