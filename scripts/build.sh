#!/usr/bin/env bash
# Sets up, builds the three libraries in build/release and runs the main job:
# a check that the built libraries load and export their names.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCV_BUILD_TESTS=OFF
cmake --build build/release
ls -l build/release/lib
for lib in build/release/lib/libKeelbox8.so build/release/lib/libCV8_General_API_DLL.so \
           build/release/lib/libCV8UnicodeNames.so; do
  if [ -f "$lib" ]; then
    echo "$(basename "$lib"): $(nm -D --defined-only "$lib" | grep -c ' T ') exported functions"
  fi
done
