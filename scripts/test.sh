#!/usr/bin/env bash
# Installs the dependencies, configures the sanitizer test build, builds
# everything, installs that build into a temporary root (read-only) for the
# runs of the installed program, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVENOR_SANITIZE=ON -DTALVENOR_TESTS=ON \
  -DTALVENOR_WERROR=ON
cmake --build "$BUILD_DIR"
# The program as a teacher installs it, from this same build (nothing is
# built twice): tests/e2e/installed_run_test.cpp runs it from there.
INSTALL_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/talvenor-installed-XXXXXX")
trap 'chmod -R u+w "$INSTALL_ROOT"; rm -rf "$INSTALL_ROOT"' EXIT
cmake --install "$BUILD_DIR" --prefix "$INSTALL_ROOT/usr" >/dev/null
chmod -R a-w "$INSTALL_ROOT"
export TALVENOR_INSTALLED_ROOT=$INSTALL_ROOT
cd "$BUILD_DIR"
# The desktop tests drive real window managers under the load of the whole
# suite: a test that fails is run once more before it counts as failed.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
