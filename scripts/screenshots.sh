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

# Stage packs: one made of three main stages, each cleared by its replay
# (the kept runs of the first two become their proofs), another without
# proofs, and a zip dropped in to install. The list in Japanese, a pack's
# stages in English.
rm -rf runs HiScore.dat packs proof-verdicts.txt
mkdir -p packs/sampler/proof packs/towers
for n in 0 1 2; do cp data2/btable$n.tsv data2/_stage$n.csv data2/_stage${n}_.csv packs/sampler/; done
printf 'title = Sampler of the Manor\nauthor = Nagisa\nversion = 1\nstages = 0 1 2\n' > packs/sampler/pack.ini
for n in 0 1 2; do
    "$RUN" --pack packs/sampler --stage $n --frames 3000 --input "$ROOT/tests/replays/stage$n.txt" > /dev/null
done
cp packs/sampler/runs/stage0.txt packs/sampler/runs/stage1.txt packs/sampler/proof/
for n in 0 1; do
    cp data2/btable1$n.tsv packs/towers/btable$n.tsv
    cp data2/_stage1$n.csv packs/towers/_stage$n.csv
    cp data2/_stage1${n}_.csv packs/towers/_stage${n}_.csv
done
printf 'title = 塔の二面\nauthor = Mika\n' > packs/towers/pack.ini
echo "not yet a zip" > packs/friends-pack.zip
printf '125 z\n127 -\n' > packs.txt
for f in 150 162 174 186 198 210; do printf '%d down\n%d -\n' $f $((f + 2)) >> packs.txt; done
printf '222 z\n224 -\n260 z\n262 -\n' >> packs.txt
# Once unseen first: the proofs are played beside the screen, and their
# verdicts kept, so the pictures show them settled.
"$RUN" --frames 300 --input packs.txt > /dev/null
"$RUN" --frames 300 --input packs.txt --shot 250:"$OUT/packs.png" > /dev/null
echo "language = English" > settings.ini
"$RUN" --frames 300 --input packs.txt --shot 290:"$OUT/packs-stages-english.png" > /dev/null
rm -rf settings.ini packs runs HiScore.dat proof-verdicts.txt

# The stage editor: a small stage built from an empty one with keys and the
# mouse, then the editor, its properties panel, its checks and the whole
# stage at once, in both languages.
F=130
: > editor.txt
key() { printf '%d %s\n%d -\n' $F "$1" $((F + 1)) >> editor.txt; F=$((F + ${2:-4})); }
hold() { printf '%d %s\n%d -\n' $F "$1" $((F + $2)) >> editor.txt; F=$((F + $2 + 4)); }
click() { printf '%d click %d %d\n' $F "$1" "$2" >> editor.txt; F=$((F + 4)); }
key z 10; key up 6; key up 6; key z 12   # the title's STAGE EDIT
key z 10; key z 10                        # a new pack, a new stage
click 573 85; click 350 402               # the goal, with the mouse: cell (12, 13)
key 1; key down; hold left 60; key r; key z; hold right 150; key z; key r   # the floor
key up; hold left 130; key right; key right; key t                       # the start
for i in 1 2 3 4 5; do key right; done                                   # to (7, 13)
key up; key 6; key z; key right; key z                                     # two gems
key right; key down; key 3; key z                                          # a stone on the way
for i in 1 2 3 4 5 6 7 8; do key e; done                                   # the knives, type 11
for i in 1 2 3 4; do key left; done; key z                                 # on the floor at (5, 13)
EDIT=$F
key o; ZOOM=$F; key o
key b; PANEL=$F; key x
# Faults: a stone on the start, the goal erased.
key 3; for i in 1 2 3; do key left; done; key z
for i in 1 2 3 4 5 6 7 8 9 10; do key right; done; key x
key f5; FAULTS=$F
for lang in Japanese English; do
  rm -rf packs editor HiScore.dat
  echo "language = $lang" > settings.ini
  suffix=$([ $lang = English ] && echo -english || echo)
  "$RUN" --frames $((FAULTS + 2)) --input editor.txt --typed sample \
         --shot $((EDIT - 1)):"$OUT/editor$suffix.png" --shot $((ZOOM - 1)):"$OUT/editor-zoom$suffix.png" \
         --shot $((PANEL - 1)):"$OUT/editor-panel$suffix.png" --shot $((FAULTS + 1)):"$OUT/editor-faults$suffix.png" > /dev/null
done
rm -rf packs editor settings.ini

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
