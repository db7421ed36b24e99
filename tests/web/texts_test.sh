#!/bin/sh
# Every text of the game, at every size and weight, drawn by the browser
# build (wasm, in node, from the glyph set) and by the native build (the
# font library) gives the same masks and widths, and converts to CP932 and
# back to the same bytes.
#
#   texts_test.sh NATIVE_DIGEST WASM_DIGEST SOURCE_DIR GLYPH_FILE NODE [NODE_ARGS...]
set -eu

native=$1 wasm=$2 sources=$3 glyphs=$4
shift 4

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-web-texts.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$native" "$sources" > "$work/native.txt"
"$@" "$wasm" "$sources" "$glyphs" > "$work/wasm.txt"

drawn=$(grep -vc '^cp932 \|^[0-9]* [01] none ' "$work/native.txt" || true)
if [ "$drawn" -lt 1000 ]; then
    echo "the native build drew only $drawn texts" >&2
    exit 1
fi
if ! cmp -s "$work/native.txt" "$work/wasm.txt"; then
    diff "$work/native.txt" "$work/wasm.txt" | head -20 || true
    echo "the browser build draws or converts some texts otherwise (< native, > wasm)" >&2
    exit 1
fi
echo "$drawn texts drawn at every size and weight as natively"
