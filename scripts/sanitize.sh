#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer in its own
# folder (${HC_SANITIZE_DIR:-build-sanitize}), then runs CTest there. Arguments go to
# CTest, for example: ./scripts/sanitize.sh -R tst_session_controller
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${HC_SANITIZE_DIR:-build-sanitize}
# Lets clones in other folders share compiled objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 $SANITIZE" \
    -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE" \
    -DCMAKE_SHARED_LINKER_FLAGS="$SANITIZE"
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"

# Leaks are not what this run looks for: an abandoned wait keeps its coroutine frame by
# design, and Qt keeps some allocations until exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt warns without a private runtime folder; tests treat warnings as failures.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" -j"$(nproc)" --output-on-failure "$@"
