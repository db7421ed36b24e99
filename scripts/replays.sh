# Sourced by the benchmarks: plays a shipped replay with the headless runner
# in a fresh game folder of its own, as a player's first clear.
#
#   play_replay REPLAY GAME_DIR WORK_DIR
#
# Sets REPLAY_NAME (stage3, stage19-secret), REPLAY_STAGE, REPLAY_FRAMES
# (the frames played), REPLAY_NS (nanoseconds the runner took, from start
# to exit) and KEPT (the run the clear kept, "" if none), and leaves the
# folder in WORK_DIR/game.
play_replay() {
    local replay=$1 game_dir=$2 work=$3
    REPLAY_NAME=$(basename "$replay" .txt)
    REPLAY_STAGE=${REPLAY_NAME#stage}
    REPLAY_STAGE=${REPLAY_STAGE%-secret}
    local game="$work/game"
    rm -rf "$game"
    mkdir -p "$game/data2/st"
    ln -s "$game_dir/data" "$game/data"
    cp "$game_dir"/data2/*.* "$game/data2/"
    local last
    last=$(grep -E '^[0-9]+ ' "$replay" | tail -1 | cut -d' ' -f1)
    REPLAY_FRAMES=$((last + 60))
    local t0 t1
    t0=$(date +%s%N)
    (cd "$game" && "$game_dir/velmora-headless" --stage "$REPLAY_STAGE" --frames "$REPLAY_FRAMES" \
        --input "$replay" > /dev/null)
    t1=$(date +%s%N)
    REPLAY_NS=$((t1 - t0))
    KEPT="$game/runs/stage$REPLAY_STAGE.txt"
    [ -f "$KEPT" ] || KEPT=""
}
