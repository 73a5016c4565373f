#!/usr/bin/env bash
# Installs what is missing, builds with all cores and runs the whole test suite.
#   BUILD_DIR   build folder (default: build)
#   CMAKE_ARGS  extra CMake options, e.g. -DTARSEL_SANITIZE=address,undefined
#   CTEST_ARGS  extra ctest options, e.g. -L driver
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 ${CMAKE_ARGS:-}
cmake --build "$build_dir" -j"$(nproc)"
# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
