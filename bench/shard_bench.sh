#!/bin/sh
# The price of splitting one run: the same list converted once by one
# zentavo-convert with N lanes and once as N shares run side by side by GNU
# parallel (each with one lane), on this machine. Prints both wall times and
# their ratio (a share plans the whole list, so the ratio is what sharding
# costs; the goal is at most 1.05).
#
#   bench/shard_bench.sh [files=48] [seconds-per-file=60] [shares=4] [target=mp3]
set -eu
cd "$(dirname "$0")/.."
files=${1:-48} seconds=${2:-60} shares=${3:-4} target=${4:-mp3}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target zentavo-convert > /dev/null
program="$PWD/build/zentavo-convert"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/music"
i=0
while [ "$i" -lt "$files" ]; do
  i=$((i + 1))
  ffmpeg -nostdin -loglevel error -f lavfi -i "sine=f=$((100 + i * 7)):d=$seconds" -f lavfi \
    -i "anoisesrc=d=$seconds:a=0.05" -filter_complex amix=inputs=2 -ac 2 -ar 44100 \
    -metadata title="Track $i" "$work/music/$(printf %03d "$i").flac"
done
export XDG_DATA_HOME="$work/data"

now() { date +%s.%N; }
start=$(now)
"$program" -r -y -f "$target" -j "$shares" -o "$work/one" "$work/music" > /dev/null 2>&1
one=$(awk "BEGIN { print $(now) - $start }")

start=$(now)
parallel --will-cite -j "$shares" "$program" -r -y -f "$target" -j 1 -o "$work/split" \
  --shard "{#}/$shares" --results "$work/{#}.jsonl" "$work/music" ::: $(seq "$shares") > /dev/null 2>&1
split=$(awk "BEGIN { print $(now) - $start }")
"$program" --merge-results "$work"/*.jsonl > /dev/null

printf '%s files of %s s to %s on %s cores\n' "$files" "$seconds" "$target" "$(nproc)"
printf 'one run, %s lanes:     %6.2f s\n' "$shares" "$one"
printf '%s shares, one lane:    %6.2f s\n' "$shares" "$split"
printf 'shares / one run:      %6.3f\n' "$(awk "BEGIN { print $split / $one }")"
