#!/bin/bash
# How fast a run is judged: every shipped replay played by the headless
# runner (the whole game, drawing included), its kept run then played again
# by velmora-verify (the rules alone). Prints frames a second of each, and
# the time from start to verdict of one verification of the longest run.
# Not part of make test: timing is machine-bound.
#
# Usage: scripts/bench-verify.sh [-r RUNS] [BUILD_DIR]
#   RUNS  times the verification of the longest run is started for the
#         start-to-verdict figure, an average (default 21)
set -eu
RUNS=21
while getopts "r:" opt; do
    case $opt in
    r) RUNS=$OPTARG ;;
    *) echo "usage: $0 [-r RUNS] [BUILD_DIR]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
cmake --build "$BUILD" --target velmora-headless velmora-verify game_content -j2 >/dev/null
GAME="$BUILD/game"

WORK=$(mktemp -d /tmp/velmora-bench-verify-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/runs"

now() { date +%s%N; }

headless_ns=0
headless_frames=0
verify_ns=0
verify_frames=0
count=0
longest=""
longest_frames=0
. "$ROOT/scripts/replays.sh"
for replay in "$ROOT"/tests/replays/stage*.txt; do
    play_replay "$replay" "$GAME" "$WORK"
    headless_ns=$((headless_ns + REPLAY_NS))
    headless_frames=$((headless_frames + REPLAY_FRAMES))
    [ -n "$KEPT" ] || { echo "bench-verify: $REPLAY_NAME kept no run" >&2; exit 1; }
    run="$WORK/runs/$REPLAY_NAME.txt"
    cp "$KEPT" "$run"
    run_frames=$(sed -n 's/^# frames \([0-9]*\).*/\1/p' "$run")
    t0=$(now)
    "$GAME/velmora-verify" --content "$GAME" "$run" >/dev/null
    t1=$(now)
    verify_ns=$((verify_ns + t1 - t0))
    verify_frames=$((verify_frames + run_frames))
    count=$((count + 1))
    if [ "$run_frames" -gt "$longest_frames" ]; then
        longest_frames=$run_frames
        longest="$run"
    fi
done

# One verification from start to verdict: the average over RUNS of the
# longest run, each a process started anew.
t0=$(now)
for _ in $(seq "$RUNS"); do
    "$GAME/velmora-verify" --content "$GAME" "$longest" >/dev/null
done
t1=$(now)
average=$(((t1 - t0) / RUNS / 1000))

awk -v hn="$headless_ns" -v hf="$headless_frames" -v vn="$verify_ns" -v vf="$verify_frames" -v n="$count" \
    -v lf="$longest_frames" -v lname="$(basename "$longest" .txt)" -v avg="$average" 'BEGIN {
    hfps = hf / (hn / 1e9); vfps = vf / (vn / 1e9);
    printf "replays                  %d\n", n;
    printf "headless runner          %d frames in %.2f s: %.0f frames/s\n", hf, hn / 1e9, hfps;
    printf "velmora-verify           %d frames in %.2f s: %.0f frames/s (%.1fx), processes started included\n", vf, vn / 1e9, vfps, vfps / hfps;
    printf "one verification         %s, %d frames: %.1f ms from start to verdict (average of the runs)\n", lname, lf, avg / 1000;
}'
