#!/bin/sh
# Writes the seed corpora under fuzz/corpus/ from our own built content and
# from the kinds of reply the tests use. Run from the source folder with the
# normal build's game folder: fuzz/make_seeds.sh build/game
set -eu
GAME=${1:-build/game}
OUT=fuzz/corpus
rm -rf "$OUT"
mkdir -p "$OUT/number_reader" "$OUT/load_stage" "$OUT/story" "$OUT/progress" "$OUT/run_file" "$OUT/ranking_reply" "$OUT/upload_reply"

# Number reader: our stage files and the reader's own edge cases.
cp "$GAME/data2/btable0.tsv" "$OUT/number_reader/btable0"
cp "$GAME/data2/_stage0.csv" "$OUT/number_reader/stage0"
cp "$GAME/data2/_stage0_.csv" "$OUT/number_reader/stage0_second"
printf '12,34 12 34\r\n,,,5 7// note\r\n8 7/* a */8 /* b */ 9 3x 4' > "$OUT/number_reader/separators"
printf '1 //\x83\x2f\x83\x0d\r\n2 /*\x88\x2a/ */3 -1 -- 1-2 1234567890123' > "$OUT/number_reader/comments"

# A stage folder: flag byte, table, main layer, second layer.
for flags in 0 3 32; do
    {
        printf "\\$(printf '%03o' "$flags")"
        cat "$GAME/data2/btable0.tsv"
        printf '\n==\n'
        cat "$GAME/data2/_stage0.csv"
        printf '\n==\n'
        cat "$GAME/data2/_stage0_.csv"
    } > "$OUT/load_stage/stage0_flags$flags"
done
printf '\000-1\n==\n0 0 3 2 100\r\n1 2 3\r\n4 5 6\n==\n' > "$OUT/load_stage/tiny"

# Story scripts: our own, as the game reads them.
for f in "$GAME"/data/txt/*.txt; do cp "$f" "$OUT/story/$(basename "$f" .txt)"; done
printf '<IMAGE_PLACE_1>\r\nline\r\n<IMAGE_CLEAR_1>\r\n<SE_SET_1>\r\n\r\nlast page without its empty line' > "$OUT/story/tags"

# Kept runs: the replay of stage 0 kept by the headless game, and one cut short.
RUNDIR=$(mktemp -d)
mkdir -p "$RUNDIR/data2/st"
GAME_ABS=$(cd "$GAME" && pwd)
ln -s "$GAME_ABS/data" "$RUNDIR/data"
cp "$GAME"/data2/*.* "$RUNDIR/data2/"
REPLAY=$(pwd)/tests/replays/stage0.txt
(cd "$RUNDIR" && "$GAME_ABS/velmora-headless" --stage 0 --frames 600 --input "$REPLAY" > /dev/null)
cp "$RUNDIR/runs/stage0.txt" "$OUT/run_file/stage0"
head -c 200 "$OUT/run_file/stage0" > "$OUT/run_file/cut"
rm -rf "$RUNDIR"

# Save files: none, short, the default record as the game writes it.
: > "$OUT/progress/empty"
head -c 300 /dev/zero > "$OUT/progress/short"
python3 - "$OUT/progress" <<'PY'
import struct, sys
out = sys.argv[1]
def record(score=0, name=b"", password=b""):
    ints = lambda vals: b"".join(struct.pack("<i", v) for v in vals)
    state = [1] + [0] * 24 + [2] * 35
    b = ints([3723, 12, 0]) + ints([score] * 60) + ints(state) + ints([0] * 60) + ints([1] * 60)
    b += ints([9999] * 60) + ints([-1] * 60) + ints([0, 1, 0, 50, 50, 0])
    b += ints([0] * 180) + ints([9999] * 60)
    b += name.ljust(33, b"\0") + password.ljust(33, b"\0") + ints([0, 0, 0])
    assert len(b) == 2514
    return b
open(out + "/default", "wb").write(record())
open(out + "/played", "wb").write(record(250000, b"player", b"secret"))
open(out + "/longer", "wb").write(record() + b"extra bytes")
PY

# Replies: a complete score reply, a complete common reply, an upload reply
# of 84 numbers, the "N" reply and an error page.
{
    first=1
    for c in 0 1 2 3; do
        for s in $(seq 0 19); do
            if [ $first -eq 0 ]; then printf ','; fi
            first=0
            if [ $s -lt 3 ]; then printf '2,alice,%d,bob,%d' $((c * 100 + s + 7)) $((s + 1)); else printf '0'; fi
        done
    done
} > "$OUT/ranking_reply/score"
printf '3,alice,900,bob,800,carol,700,2,alice,5,bob,3,1,carol,3600,end' > "$OUT/ranking_reply/common"
printf 'N' > "$OUT/ranking_reply/no_user"
printf '<html><body>500 Internal Server Error</body></html>' > "$OUT/ranking_reply/error_page"
seq -s, 1 84 > "$OUT/upload_reply/accepted"
printf '1,2 3,,4 ,5' > "$OUT/upload_reply/separators"
printf 'N,no such user' > "$OUT/upload_reply/no_user"
