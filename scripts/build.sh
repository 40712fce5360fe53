#!/usr/bin/env bash
# Sets up, builds the three libraries and the example host in build/release,
# and runs the main job: a word list of the King James Bible (from Debian's
# bible-kjv package, one text per book), made by the example host through the
# engine's exports; it prints the most frequent words and the files it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=()
if [ -n "${CV_JOBS:-}" ]; then jobs=(-j "$CV_JOBS"); fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCV_BUILD_TESTS=OFF
cmake --build build/release "${jobs[@]}"
for lib in build/release/lib/libKeelbox8.so build/release/lib/libCV8_General_API_DLL.so \
           build/release/lib/libCV8UnicodeNames.so; do
  echo "$(basename "$lib"): $(nm -D --defined-only "$lib" | grep -c ' T ') exported functions"
done
sample=build/release/sample
scripts/make_sample_corpus.sh "$sample/kjv"
time build/release/bin/wordlist_host "$sample/kjv" "$sample/wordlist" --top 20
