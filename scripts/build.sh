#!/usr/bin/env bash
# Installs what is missing, then configures and builds into ${HC_BUILD_DIR:-build}.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${HC_BUILD_DIR:-build}
# Lets clones in other folders share compiled objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
