#!/bin/sh
# Takes the README's screenshots with the headless runner, from a throw-away
# copy of the game folder (so no progress of yours is touched).
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
OUT=$ROOT/docs/screenshots
WORK=$(mktemp -d /tmp/velmora-shots-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT" "$WORK/data2/st"
ln -s "$BUILD/game/data" "$WORK/data"
cp "$BUILD"/game/data2/*.* "$WORK/data2/"
RUN="$BUILD/game/velmora-headless"
cd "$WORK"

# Logo, a story page of the opening, the title, the map, the help pages.
cat > menus.txt <<'KEYS'
125 z
128 -
150 z
152 -
200 x
202 -
260 left
262 -
300 z
302 -
# help: down twice from the title's first item
340 x
342 -
400 down
402 -
410 down
412 -
420 z
422 -
480 right
482 -
KEYS
"$RUN" --frames 60 --shot 59:"$OUT/logo.png" > /dev/null
"$RUN" --frames 1560 --shot 1550:"$OUT/story.png" > /dev/null
"$RUN" --frames 560 --input menus.txt --shot 140:"$OUT/title.png" --shot 190:"$OUT/map.png" \
       --shot 470:"$OUT/help1.png" --shot 540:"$OUT/help2.png" > /dev/null

# A stage in play, its start panel, the clear panel, and the retry panel.
"$RUN" --stage 13 --frames 700 --input "$ROOT/tests/replays/stage13.txt" \
       --shot 30:"$OUT/stage-start.png" --shot 600:"$OUT/stage-play.png" > /dev/null
printf '0 right\n100 c\n101 -\n' > die.txt
"$RUN" --stage 20 --frames 400 --input die.txt --shot 230:"$OUT/stage-retry.png" > /dev/null
last=$(grep -v '^#' "$ROOT/tests/replays/stage0.txt" | tail -1 | cut -d' ' -f1)
"$RUN" --stage 0 --frames $((last - 2)) --input "$ROOT/tests/replays/stage0.txt" \
       --shot $((last - 3)):"$OUT/stage-clear.png" > /dev/null

# Kept runs: the map showing the best time the clear just kept, and with the
# ghost on, a run 40 frames slower than it racing its ghost.
rm -rf runs HiScore.dat
"$RUN" --stage 0 --frames 760 --input "$ROOT/tests/replays/stage0.txt" --shot 750:"$OUT/map-best.png" > /dev/null
printf 'ghost = 1\nshow_timer = 1\n' > settings.ini
grep -v '^#' "$ROOT/tests/replays/stage0.txt" | awk '{ print $1 + 40, $2 }' > slower.txt
"$RUN" --stage 0 --frames 210 --input slower.txt --shot 200:"$OUT/ghost.png" > /dev/null
rm -f settings.ini

# The opening story in English.
echo "language = English" > settings.ini
"$RUN" --frames 1560 --shot 1550:"$OUT/story-english.png" > /dev/null
rm settings.ini

# The finished look: a stage of each area, well into its replay, a story
# page, and the start and clear panels.
echo "look = finished" > settings.ini
rm -rf runs HiScore.dat
for shot in manor:13 forest:30 snow:42 sea:51 rock:57; do
    area=${shot%%:*}
    stage=${shot#*:}
    "$RUN" --stage "$stage" --frames 400 --input "$ROOT/tests/replays/stage$stage.txt" \
           --shot 390:"$OUT/finished-$area.png" > /dev/null
done
"$RUN" --stage 42 --frames 40 --shot 30:"$OUT/finished-start.png" > /dev/null
"$RUN" --frames 1560 --shot 1550:"$OUT/finished-story.png" > /dev/null
"$RUN" --stage 0 --frames $((last - 2)) --input "$ROOT/tests/replays/stage0.txt" \
       --shot $((last - 3)):"$OUT/finished-clear.png" > /dev/null
rm settings.ini
ls "$OUT"
