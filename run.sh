#!/usr/bin/env bash
# Installs what is missing, builds the program with all cores and starts it.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3
cmake --build "$build_dir" -j"$(nproc)"

program="$build_dir/src/app/tarsel"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: run it as  xvfb-run -a $0  or from a desktop session." >&2
  exit 1
fi
exec "$program" "$@"
