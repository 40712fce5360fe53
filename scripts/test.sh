#!/usr/bin/env bash
# Sets up, checks that every source follows .clang-format, builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer in build/test and runs
# every test under CTest; then builds the Release libraries and the benchmarks
# in build/release-check. Every warning is an error in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
find platform runtime settings_store engine unicode_names include tests bench examples \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | xargs -0 clang-format --dry-run -Werror
# CV_JOBS limits the parallel jobs (several builds sharing one machine).
jobs=${CV_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCV_SANITIZE=ON -DCV_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror "${launcher[@]}"
cmake --build build/test -j "$jobs"
# Tests never touch the real shared settings block.
export CORVANTIS_SHM_PREFIX="cvtest$$_"
# Static objects must not depend on the order in which files are initialised.
export ASAN_OPTIONS=check_initialization_order=1:strict_init_order=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build/test --output-on-failure -j "$jobs"
# The libraries as shipped: optimised, every warning an error, undefined
# symbols refused at link time, and the benchmarks compiled (not run).
cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release -DCV_BUILD_TESTS=OFF -DCV_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror "${launcher[@]}"
cmake --build build/release-check -j "$jobs"
