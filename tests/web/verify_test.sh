#!/bin/sh
# velmora-verify built to wasm, run in node, gives the native program's
# verdict (its line and its exit code) on runs of every kind: the kept run
# of a real clear, the same run cut short, its header edited into ones the
# game cannot give, and replays written by hand as run files.
#
#   verify_test.sh SOURCE_DIR GAME_DIR NATIVE_VERIFY HEADLESS WASM_VERIFY NODE [NODE_ARGS...]
set -eu

source_dir=$1 game_dir=$2 native=$3 headless=$4 wasm=$5
shift 5

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-web-verify.XXXXXX")
if [ -z "${VELMORA_KEEP_TEST_DIRS:-}" ]; then
    trap 'rm -rf "$work"' EXIT
else
    echo "keeping $work"
fi
runs="$work/runs"
mkdir -p "$runs"

# The kept run of stage 0, cleared through the real game.
. "$source_dir/scripts/replays.sh"
play_replay "$source_dir/tests/replays/stage0.txt" "$game_dir" "$work"
if [ -z "$KEPT" ]; then
    echo "the headless game kept no run of stage 0" >&2
    exit 1
fi
cp "$KEPT" "$runs/kept.txt"

# Cut: the header and the first half of the input.
lines=$(grep -c '^[0-9]' "$KEPT")
awk -v keep=$((lines / 2)) '/^#/ || n++ < keep' "$KEPT" > "$runs/cut.txt"
# Floats and an outfit the game cannot give, another stage's fingerprint.
sed 's/^# floats .*/# floats 9/' "$KEPT" > "$runs/floats.txt"
sed 's/^# chara .*/# chara 7/' "$KEPT" > "$runs/chara.txt"
sed 's/^# fingerprint .*/# fingerprint 0123456789abcdef/' "$KEPT" > "$runs/fingerprint.txt"
printf 'not a run\n' > "$runs/garbage.txt"

# Scripted: replays' keys written as the game's buttons (a stage of every
# ten and the secret goals; the replay test plays all 64 in wasm, and each
# program started here costs node's start).
for replay in "$source_dir"/tests/replays/stage*0.txt "$source_dir"/tests/replays/stage*-secret.txt; do
    name=$(basename "$replay" .txt)
    stage=${name#stage}
    stage=${stage%-secret}
    {
        printf '# velmora run\n# stage %s\n# chara 0\n# version scripted\n# floats 0\n' "$stage"
        # A run's input starts at frame 0.
        grep -E '^[0-9]+ ' "$replay" |
            sed -e 's/left/button:left/g; s/right/button:right/g; s/\bz\b/button:1/g' |
            awk 'NR == 1 && $1 != 0 { print "0 -" } { print }'
    } > "$runs/scripted-$name.txt"
done

compared=0 differ=0 clears=0 others=0 refusals=0
for run in "$runs"/*.txt; do
    set +e
    native_out=$("$native" --content "$game_dir" "$run")
    native_rc=$?
    wasm_out=$("$@" "$wasm" --content "$game_dir" "$run")
    wasm_rc=$?
    set -e
    compared=$((compared + 1))
    if [ "$native_out" != "$wasm_out" ] || [ "$native_rc" != "$wasm_rc" ]; then
        differ=$((differ + 1))
        echo "$(basename "$run"): native '$native_out' (exit $native_rc), wasm '$wasm_out' (exit $wasm_rc)"
    fi
    case $native_rc in
        0) clears=$((clears + 1)) ;;
        1) others=$((others + 1)) ;;
        *) refusals=$((refusals + 1)) ;;
    esac
done

echo "$((compared - differ)) of $compared verdicts equal ($clears clears, $others dead or stopped, $refusals refused)"
# Runs of every kind must have been played, or equal verdicts prove little.
[ "$differ" -eq 0 ] && [ "$clears" -ge 10 ] && [ "$others" -ge 1 ] && [ "$refusals" -ge 4 ]
