#!/bin/bash
# CPU time per frame and peak memory of the window build, beside a bare SDL2
# loop (clear, 200 small textures, present, 60 frames a second), each in a
# 640x480 window under Xvfb. Not part of make test: timing is machine-bound.
#
# Usage: scripts/bench-window.sh [-w WARMUP] [-s SECONDS] [-r RUNS] [-g GAME] [-t STAGE] [-l LOOK] [BUILD_DIR]
#   WARMUP   seconds each program runs before measuring (default 3)
#   SECONDS  seconds measured (default 10)
#   RUNS     runs of each program, alternating; the median is reported (default 3)
#   GAME     another build of the game to measure (default BUILD_DIR/game/velmora),
#            e.g. one from before a change, to compare under the same load
#   STAGE    play this stage (0-based) instead of the logo, story and title:
#            the game starts on it and stands at its start
#   LOOK     classic (default) or finished: the look the game draws
# The game runs from a throw-away copy of the game folder, so no progress of
# yours is touched; it shows its logo, the opening story and the title, or
# the stage given.
set -eu
WARMUP=3
SECONDS_MEASURED=8
RUNS=3
GAME_BIN=""
STAGE=""
LOOK=classic
while getopts "w:s:r:g:t:l:" opt; do
    case $opt in
    w) WARMUP=$OPTARG ;;
    s) SECONDS_MEASURED=$OPTARG ;;
    r) RUNS=$OPTARG ;;
    g) GAME_BIN=$(realpath "$OPTARG") ;;
    t) STAGE=$OPTARG ;;
    l) LOOK=$OPTARG ;;
    *) echo "usage: $0 [-w WARMUP] [-s SECONDS] [-r RUNS] [-g GAME] [-t STAGE] [-l LOOK] [BUILD_DIR]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
command -v Xvfb >/dev/null || { echo "bench-window: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

cmake --build "$BUILD" --target velmora game_content velmora-bench-window -j2 >/dev/null
GAME="$BUILD/game"
BARE="$BUILD/tools/velmora-bench-window"

WORK=$(mktemp -d /tmp/velmora-bench-XXXXXX)
XPID=""
cleanup() {
    [ -n "$XPID" ] && kill "$XPID" 2>/dev/null && wait "$XPID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/game/data2/st"
cp "${GAME_BIN:-$GAME/velmora}" "$WORK/game/velmora"
ln -s "$GAME/data" "$WORK/game/data"
cp "$GAME"/data2/*.* "$WORK/game/data2/"
echo "look = $LOOK" >"$WORK/game/settings.ini"

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "bench-window: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$WORK/display")"

# Both draw through SDL's software renderer and present through X11 shared
# memory, so the figures do not depend on whether Mesa is installed (with it,
# SDL would pick OpenGL on llvmpipe, far slower in a bare loop of 200
# textures). Set either variable to measure another path.
export SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}
export SDL_FRAMEBUFFER_ACCELERATION=${SDL_FRAMEBUFFER_ACCELERATION:-0}

# CPU time of every thread of a process, in nanoseconds: the first field of
# schedstat is the time run on a CPU (user and system together), to the
# nanosecond where /proc/PID/stat counts in 10 ms ticks.
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'
}

# measure NAME DIR COMMAND...: prints "cpu_us_per_frame peak_kb frames_at_exit"
measure() {
    local name=$1 dir=$2
    shift 2
    local log="$WORK/$name.log"
    (cd "$dir" && exec env VELMORA_REPORT_FRAMES=1 "$@") >"$log" 2>&1 &
    local pid=$!
    sleep "$WARMUP"
    kill -0 "$pid" 2>/dev/null || { echo "bench-window: $name ended early:" >&2; cat "$log" >&2; exit 1; }
    local c0 t0 c1 t1 hwm
    c0=$(cpu_ns "$pid"); t0=$(date +%s%N)
    sleep "$SECONDS_MEASURED"
    c1=$(cpu_ns "$pid"); t1=$(date +%s%N)
    hwm=$(awk '/^VmHWM:/ {print $2}' /proc/"$pid"/status)
    kill -TERM "$pid"
    wait "$pid" || true
    local frames
    frames=$(grep -oE '[0-9]+ frames' "$log" | awk '{print $1}' | tail -1)
    # Both run at 60 frames a second: the frames in the window are its
    # length times 60 (the count at exit is printed as a check).
    awk -v c="$((c1 - c0))" -v t="$((t1 - t0))" -v h="$hwm" -v f="${frames:-?}" \
        'BEGIN {printf "%.0f %d %s\n", c / 1000 / (t / 1e9 * 60), h, f}'
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "Xvfb 640x480 on $DISPLAY, SDL_RENDER_DRIVER=$SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION=$SDL_FRAMEBUFFER_ACCELERATION"
echo "$WARMUP s warm-up, $SECONDS_MEASURED s measured, $RUNS run(s) each; look = $LOOK${STAGE:+, stage index $STAGE}"
: >"$WORK/game.txt"
: >"$WORK/bare.txt"
for i in $(seq "$RUNS"); do
    g=$(measure velmora "$WORK/game" env ${STAGE:+VELMORA_BENCH_STAGE=$STAGE} ./velmora)
    b=$(measure bare "$WORK" "$BARE")
    echo "$g" >>"$WORK/game.txt"
    echo "$b" >>"$WORK/bare.txt"
    read -r gc gm gf <<<"$g"
    read -r bc bm bf <<<"$b"
    echo "run $i: velmora $gc us/frame, peak $((gm / 1024)) MB, $gf frames in all; bare loop $bc us/frame, peak $((bm / 1024)) MB, $bf frames in all"
done
grep -h renderer "$WORK/bare.log" || true
gc=$(cut -d' ' -f1 "$WORK/game.txt" | median)
bc=$(cut -d' ' -f1 "$WORK/bare.txt" | median)
gm=$(cut -d' ' -f2 "$WORK/game.txt" | median)
bm=$(cut -d' ' -f2 "$WORK/bare.txt" | median)
printf '%-10s %14s %12s\n' "" "CPU/frame" "peak RSS"
printf '%-10s %11.0f us %9.1f MB\n' velmora "$gc" "$(awk -v k="$gm" 'BEGIN {print k / 1024}')"
printf '%-10s %11.0f us %9.1f MB\n' "bare loop" "$bc" "$(awk -v k="$bm" 'BEGIN {print k / 1024}')"
awk -v g="$gc" -v b="$bc" -v gm="$gm" -v bm="$bm" \
    'BEGIN {printf "ratio      %13.2fx %11.2fx\n", g / b, gm / bm}'
