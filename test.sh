#!/usr/bin/env bash
# Installs what is missing, checks the include directions of the layers,
# builds, and runs every test twice: in a normal build and in an
# AddressSanitizer + UndefinedBehaviorSanitizer build; the tests of the
# threaded real-time clock and the whole show in a window (scripts/tsan-window)
# also run under ThreadSanitizer, and every fuzz target runs for about 20 s
# (scripts/fuzz).
# Besides ctest's one process per test, each test program also runs once
# as one whole process, where what one test leaves behind (a global that
# points at freed memory, a leak found at exit) meets the tests after it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
scripts/check-includes
jobs=$(nproc)

# Every test program of build folder $1, each once as one process.
whole_process_runs() {
  local program
  for program in "$1"/tests/test_*; do
    [[ -f $program && -x $program ]] || continue
    echo "$program, all tests in one process"
    (cd "$1" && "./tests/${program##*/}" --gtest_brief=1)
  done
}

cmake -S . -B build -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"
whole_process_runs build
cmake -S . -B build-asan -G Ninja -DBUILD_TESTING=ON -DINTRO_SANITIZE=ON -DINTRO_BENCH=OFF >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$jobs"
whole_process_runs build-asan
# The threaded (real-time) paths once more under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DBUILD_TESTING=ON -DINTRO_TSAN=ON -DINTRO_BENCH=OFF >/dev/null
cmake --build build-tsan --target test_platform
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_platform --gtest_filter='RealTime*'
# The whole show in a window in real time under ThreadSanitizer, 30 s with
# each card and the window closed three ways (under Xvfb, which the test
# set-up installs; skipped without it).
if command -v Xvfb >/dev/null; then
  cmake --build build-tsan --target intro_exe
  scripts/tsan-window build-tsan
else
  echo "test.sh: Xvfb is not installed; the windowed ThreadSanitizer runs are skipped"
fi
# Every fuzz target for about 20 s under libFuzzer (built with clang in
# build-fuzz/; skipped with a message when clang is missing).
scripts/fuzz all 20
echo "All tests passed in both builds, per test and per program, the threaded ones under ThreadSanitizer, and the fuzz targets found nothing."
