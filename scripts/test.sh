#!/usr/bin/env bash
# Installs the dependencies, configures the sanitizer test build, builds
# everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVENOR_SANITIZE=ON -DTALVENOR_TESTS=ON \
  -DTALVENOR_WERROR=ON
cmake --build "$BUILD_DIR"
cd "$BUILD_DIR"
# The desktop tests drive real window managers under the load of the whole
# suite: a test that fails is run once more before it counts as failed.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
