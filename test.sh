#!/usr/bin/env bash
# Installs what is missing, checks the include directions of the layers,
# builds, and runs every test twice: in a normal build and in an
# AddressSanitizer + UndefinedBehaviorSanitizer build; the tests of the
# threaded real-time clock also run under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
scripts/check-includes
jobs=$(nproc)
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"
cmake -S . -B build-asan -G Ninja -DBUILD_TESTING=ON -DINTRO_SANITIZE=ON -DINTRO_BENCH=OFF >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$jobs"
# The threaded (real-time) paths once more under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DBUILD_TESTING=ON -DINTRO_TSAN=ON -DINTRO_BENCH=OFF >/dev/null
cmake --build build-tsan --target test_platform
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_platform --gtest_filter='RealTime*'
echo "All tests passed in both builds, and the threaded ones under ThreadSanitizer."
