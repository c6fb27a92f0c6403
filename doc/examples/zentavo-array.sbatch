#!/bin/sh
#SBATCH --job-name=zentavo
#SBATCH --array=1-4
#SBATCH --cpus-per-task=2
# One conversion split across a Slurm job array: every task plans the whole
# list and converts its share; each writes its results to
# $RESULTS/<task>.jsonl. Submit with the shared folders named:
#
#   sbatch --export=ALL,MUSIC=/shared/music,OUT=/shared/opus,RESULTS=/shared/results \
#       zentavo-array.sbatch
#
# and once every task has ended, join the results (the run's tally, its exit
# status, its playlist):
#
#   zentavo-convert --merge-results --playlist All.m3u8 -o /shared/opus /shared/results/*.jsonl
#
# A task that fails or is requeued is simply run again: it converts only what
# is left. ZENTAVO_OPTIONS holds the target and naming options (words without
# spaces); ZENTAVO_CONVERT the program, when it is not on PATH.
set -eu
: "${MUSIC:?set MUSIC to the folder to convert}" "${OUT:?set OUT to the output folder}"
: "${RESULTS:?set RESULTS to a folder for the results files}"
mkdir -p "$RESULTS"
# shellcheck disable=SC2086 # the options are words on purpose
exec "${ZENTAVO_CONVERT:-zentavo-convert}" --shard auto -j "${SLURM_CPUS_PER_TASK:-1}" -r -y \
  ${ZENTAVO_OPTIONS:--f opus -b 128} -o "$OUT" --results "$RESULTS/$SLURM_ARRAY_TASK_ID.jsonl" "$MUSIC"
