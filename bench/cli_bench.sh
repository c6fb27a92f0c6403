#!/bin/sh
# Builds the program and the benchmark, makes a corpus of generated audio,
# converts it with zentavo-convert through each route and with the ffmpeg
# command line to the same targets, and prints wall time, CPU time, peak
# memory and the ratio to ffmpeg; then peak memory for 1, 10 and 60 minutes.
#
#   bench/cli_bench.sh [minutes-per-file=3] [files=4] [longest-minutes=60]
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target zentavo-convert engine_bench > /dev/null
exec ./build/bench/engine_bench --cli "$PWD/build/zentavo-convert" "${1:-3}" "${2:-4}" "${3:-60}"
