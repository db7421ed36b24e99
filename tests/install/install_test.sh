#!/bin/sh
# Installs the game into a temporary prefix, makes it read-only, and plays
# from there as a new player would: HOME is a fresh folder, the working
# directory is elsewhere. The save must land in the player's data folder
# and nothing may be written under the prefix.
set -eu
BUILD_DIR=$1
SOURCE_DIR=$2
WORK=$(mktemp -d /tmp/velmora-install-XXXXXX)
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix
cmake --install "$BUILD_DIR" --prefix "$PREFIX" > "$WORK/install.log"
chmod -R a-w "$PREFIX"
# Root ignores file modes, so also compare a listing of the prefix.
( cd "$PREFIX" && find . -printf '%p %s %T@\n' | sort ) > "$WORK/before.txt"

mkdir -p "$WORK/home" "$WORK/cwd"
cd "$WORK/cwd"
# Skip the opening, then choose the first title item: the stage select,
# whose entry saves the progress.
cat > input.txt <<'INPUT'
125 z
128 -
150 z
152 -
INPUT
out=$(env -u XDG_DATA_HOME HOME="$WORK/home" "$PREFIX/bin/velmora-headless" --frames 200 --input input.txt \
      --shot 190:"$WORK/map.png")
echo "$out"
case "$out" in
  *"frames=200 scene=3"*) ;;
  *) echo "FAIL: the installed game did not reach the stage select"; exit 1 ;;
esac
save="$WORK/home/.local/share/velmora/HiScore.dat"
[ -f "$save" ] || { echo "FAIL: no $save"; exit 1; }
[ "$(stat -c %s "$save")" -eq 2514 ] || { echo "FAIL: save is not 2514 bytes"; exit 1; }
[ -d "$WORK/home/.local/share/velmora/data2/st" ] || { echo "FAIL: no stage cache folder"; exit 1; }
[ ! -e "$WORK/cwd/HiScore.dat" ] || { echo "FAIL: save written to the working directory"; exit 1; }
# The picture must show the installed content, not a black screen.
[ "$(stat -c %s "$WORK/map.png")" -gt 2000 ] || { echo "FAIL: blank picture"; exit 1; }

# A stage replay played from the installed game: its stage caches and the
# record of its clear land in the player's data folder too.
last=$(grep -v '^#' "$SOURCE_DIR/tests/replays/stage0.txt" | tail -1 | cut -d' ' -f1)
out=$(env -u XDG_DATA_HOME HOME="$WORK/home" "$PREFIX/bin/velmora-headless" --stage 0 --frames $((last + 60)) \
      --input "$SOURCE_DIR/tests/replays/stage0.txt")
case "$out" in
  *"scene=3"*) ;;
  *) echo "FAIL: the stage replay did not end on the stage select: $out"; exit 1 ;;
esac
[ -f "$WORK/home/.local/share/velmora/data2/st/_stage0.ddv" ] || { echo "FAIL: no stage cache in the data folder"; exit 1; }
state0=$(od -An -t d4 -j 252 -N 4 "$save" | tr -d ' ')
[ "$state0" = "3" ] || { echo "FAIL: stage 0 not recorded as cleared ($state0)"; exit 1; }

# The installed velmora-verify judges the kept run against the installed
# content, from any folder.
run="$WORK/home/.local/share/velmora/runs/stage0.txt"
[ -f "$run" ] || { echo "FAIL: the clear kept no run"; exit 1; }
out=$(cd "$WORK" && "$PREFIX/bin/velmora-verify" "$run")
case "$out" in
  "stage=0 result=clear "*) ;;
  *) echo "FAIL: velmora-verify on the kept run: $out"; exit 1 ;;
esac

# XDG_DATA_HOME wins over HOME.
mkdir -p "$WORK/xdg"
env HOME="$WORK/home2" XDG_DATA_HOME="$WORK/xdg" "$PREFIX/bin/velmora-headless" --frames 200 --input input.txt > /dev/null
[ -f "$WORK/xdg/velmora/HiScore.dat" ] || { echo "FAIL: XDG_DATA_HOME not used"; exit 1; }

( cd "$PREFIX" && find . -printf '%p %s %T@\n' | sort ) > "$WORK/after.txt"
if ! cmp -s "$WORK/before.txt" "$WORK/after.txt"; then
  echo "FAIL: something was written under the prefix:"
  diff "$WORK/before.txt" "$WORK/after.txt" || true
  exit 1
fi

if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$PREFIX/share/applications/velmora.desktop"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$PREFIX/share/metainfo/io.github.velmora.Velmora.metainfo.xml" > /dev/null
fi
# The ranking server's systemd unit names the installed program.
unit="$PREFIX/lib/systemd/system/velmora-rankd.service"
[ -f "$unit" ] || { echo "FAIL: no $unit"; exit 1; }
grep -q "^ExecStart=$PREFIX/bin/velmora-rankd " "$unit" || { echo "FAIL: the unit does not start $PREFIX/bin/velmora-rankd"; exit 1; }
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify --man=no "$unit"
fi
echo "install test passed"
