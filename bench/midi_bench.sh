#!/bin/sh
# Builds midi_bench and renders a multi-channel MIDI song with the program's
# renderer and with `fluidsynth -F`, printing both times and their ratio.
#   bench/midi_bench.sh [build folder = build-bench] [soundfont] [seconds] [runs]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
[ $# -gt 0 ] && shift
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j2 midi_bench >/dev/null
exec "$build/bench/midi_bench" "$@"
