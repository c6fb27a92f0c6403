#!/bin/sh
# Builds the seed generator in a fuzz build folder and writes the seed corpora
# there: <build>/corpus/<target>/. Usage: fuzz/make_seeds.sh [build folder]
# (default build-fuzz beside the sources; configured here when missing).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DZENTAVO_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" -j2 zentavo_fuzz_seeds
rm -rf "$build/corpus"
# The generator itself runs under the sanitizers; leaks do not matter here.
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/zentavo_fuzz_seeds" "$build/corpus" >/dev/null
for folder in "$build"/corpus/*; do
  echo "$(basename "$folder"): $(ls "$folder" | wc -l) seeds"
done
