#!/bin/sh
# Every picture of the game decodes in the browser build (wasm, in node) to
# the pixels the native build decodes: the two programs' lists of sizes and
# pixel digests are equal, and list every picture.
#
#   pictures_test.sh NATIVE_DIGEST WASM_DIGEST FOLDER NODE [NODE_ARGS...]
set -eu

native=$1 wasm=$2 folder=$3
shift 3

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-web-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$native" "$folder" > "$work/native.txt"
"$@" "$wasm" "$folder" > "$work/wasm.txt"

pictures=$(find "$folder" -name '*.png' -type f | wc -l)
listed=$(grep -vc ' unreadable$' "$work/native.txt" || true)
if [ "$pictures" -eq 0 ] || [ "$listed" -ne "$pictures" ]; then
    echo "the native build decoded $listed of the $pictures pictures in $folder" >&2
    exit 1
fi
if ! diff "$work/native.txt" "$work/wasm.txt"; then
    echo "the browser build decodes some pictures to other pixels (< native, > wasm)" >&2
    exit 1
fi
echo "$pictures of $pictures pictures decode to the native pixels"
