#!/usr/bin/env bash
# Installs the Debian 12 packages that Tarsel and its tests need. Idempotent:
# packages already present are skipped, and apt is only touched when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools
  libqt5serialport5-dev libqt5svg5-dev libqt5sql5-sqlite libqt5sql5-mysql
  qttranslations5-l10n
  libqwt-qt5-dev libqcustomplot-dev libxlsxwriter-dev
  librosbag-storage-dev libroscpp-core-dev libsensor-msgs-dev liblz4-dev
  libspdlog-dev libfmt-dev zlib1g-dev libdeflate-dev libssl-dev openssl
  libbenchmark-dev libgtest-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-noto-cjk
  mariadb-server python3-rosbag python3-lz4 python3-openpyxl python3-pil
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
