#!/bin/sh
# Writes the seed corpora under fuzz/corpus/ from our own built content and
# from the kinds of reply the tests use. Run from the source folder with the
# normal build's game folder: fuzz/make_seeds.sh build/game
set -eu
GAME=${1:-build/game}
BUILD=$(dirname "$GAME")
OUT=fuzz/corpus
rm -rf "$OUT"
mkdir -p "$OUT/number_reader" "$OUT/load_stage" "$OUT/story" "$OUT/progress" "$OUT/run_file" "$OUT/ranking_reply" \
    "$OUT/upload_reply" "$OUT/pack_zip" "$OUT/pack_stage" "$OUT/board_reply" "$OUT/rankd_form" "$OUT/rankd_runs" \
    "$OUT/multipart" "$OUT/pack_upload"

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

# Packs, uploads and a run to watch, made by the game's own code (the
# editor's stages, proven and exported as the packs screen does).
cmake --build "$BUILD" --target velmora-fuzz-seeds -j2 > /dev/null
"$BUILD/tests/velmora-fuzz-seeds" "$OUT"

# A pack's folder holding the game's first stage, and a pack.ini of every field.
{
    printf '# A stage pack of Velmora\r\ntitle = First steps\r\nauthor = someone\r\nversion = 2\r\nstages = 0, 3 3 x 1000 -1\r\n'
    printf '\n==\n'
    cat "$GAME/data2/btable0.tsv"
    printf '\n==\n'
    cat "$GAME/data2/_stage0.csv"
    printf '\n==\n'
    cat "$GAME/data2/_stage0_.csv"
} > "$OUT/pack_stage/game_stage0"
printf 'title=\n==\n-1\n==\n0,0,20,15,0\n==\n' > "$OUT/pack_stage/empty_stage"
printf 'title = a\r\r\nversion =\n==\n' > "$OUT/pack_stage/ini_read_back"

# Hostile zips, as the install tests make them, from the exported pack.
python3 - "$OUT/pack_zip" <<'PY'
import io, struct, sys, zipfile
out = sys.argv[1]
good = zipfile.ZipFile(out + "/one_stage")
files = [(i.filename, good.read(i)) for i in good.infolist()]
def write(name, entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in entries:
            info = zipfile.ZipInfo(n, (2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    open(out + "/" + name, "wb").write(buf.getvalue())
    return buf.getvalue()
renamed = lambda f: [(f(n), d) for n, d in files]
write("traversal", renamed(lambda n: n.replace("meadow/", "meadow/../meadow/", 1)))
write("absolute", renamed(lambda n: "/" + n))
write("backslash", renamed(lambda n: n.replace("/", "\\")))
write("two_folders", files + [("other/pack.ini", b"title = other\n")])
write("twice", files + [files[0]])
write("stray_file", files + [("meadow/setup.sh", b"#!/bin/sh\n")])
write("maker_runs", files + [("meadow/runs/stage0.txt", b"mine"), ("meadow/progress.ini", b"cleared = 0")])
write("no_pack_ini", [(n, d) for n, d in files if not n.endswith("pack.ini")])
write("no_proof", [(n, d) for n, d in files if "proof/" not in n])
write("moved_goal", [(n, d.replace(b"5", b"1") if n.endswith("_stage0.csv") else d) for n, d in files])
# Patches a field of the entry's local and central headers.
def patch(seed, entry, local_at, central_at, fmt, value):
    b = bytearray(open(out + "/" + seed, "rb").read())
    for sig, field_at, len_at, name_at in ((b"PK\x03\x04", local_at, 26, 30), (b"PK\x01\x02", central_at, 28, 46)):
        at = b.find(sig)
        while at >= 0:
            n = struct.unpack_from("<H", b, at + len_at)[0]
            if bytes(b[at + name_at:at + name_at + n]) == entry:
                struct.pack_into(fmt, b, at + field_at, value)
            at = b.find(sig, at + 4)
    open(out + "/" + seed, "wb").write(b)
write("bomb", files)
patch("bomb", b"meadow/_stage0.csv", 22, 24, "<I", 0x7FFFFFFF)  # declares 2 GB unpacked
write("encrypted", files)
patch("encrypted", b"meadow/pack.ini", 6, 8, "<H", 1)  # the flag of an encrypted entry
whole = open(out + "/one_stage", "rb").read()
open(out + "/cut", "wb").write(whole[: len(whole) // 2])
open(out + "/not_a_zip", "wb").write(b"PK but not a zip")
write("empty", [])
PY

# Board replies: a board, one around the player, verdicts of a shared run.
{
    printf '1\talice\t300\t0\t0\t2026-01-31T12:00:00Z\n'
    printf '2\tbob\t300\t1\t2\t2026-02-01T08:30:00Z\r\n'
    printf '3\t\343\201\202\343\201\204\t4000\t6\t1\t\n'
} > "$OUT/board_reply/board"
printf '41\tcarol\t900\t0\t0\t2026-01-31T12:00:00Z\n42\tdave\t901\t0\t0\t2026-01-31T12:00:01Z\n' > "$OUT/board_reply/around"
printf 'accepted stage=0 frames=300 rank=1\nbest=300 entries=2\n' > "$OUT/board_reply/accepted"
printf '1\t\300\200x\t300\t0\t0\t\n' > "$OUT/board_reply/overlong_name"
printf 'refused: does not clear: dead after 120 frames\n' > "$OUT/board_reply/refused"

# Forms velmora-rankd reads: a score upload, a registration, a board's query.
{
    printf 'id=%%82%%a0player&password=secret&score='
    seq -s, 1 60 | tr -d '\n'
    printf '&retry='
    seq -s, 60 -1 1 | tr -d '\n'
} > "$OUT/rankd_form/upload"
printf 'id=new+player&password=long+enough+secret&password2=long+enough+secret' > "$OUT/rankd_form/register"
printf 'around=%%E3%%81%%82%%E3%%81%%84&x&=&a=%%zz%%4' > "$OUT/rankd_form/query"
printf -- '-2147483648' > "$OUT/rankd_form/int_min"
printf 'id=alice&password=secret&run=not+a+run' > "$OUT/rankd_runs/not_a_run"

# Multipart forms: the Content-Type line, then the body, as curl -F sends
# them and as a hand-made client might.
B=----velmora7MA4YWxkTrZu0gW
printf 'multipart/form-data; boundary=%s\n--%s\r\nContent-Disposition: form-data; name="id"\r\n\r\nmaker\r\n--%s\r\nContent-Disposition: form-data; name="pack"; filename="castle.zip"\r\nContent-Type: application/zip\r\n\r\nPK\003\004\000\r\n--%s--\r\n' \
    "$B" "$B" "$B" "$B" > "$OUT/multipart/curl"
printf "Multipart/Form-Data; charset=utf-8; boundary=\"a b\\\\'c\"\npreamble\r\n--a b'c  \r\ncontent-disposition: form-data; name=id; filename=\"a\\\\\"b.zip\"\r\nContent-Transfer-Encoding: binary\r\n\r\nv\r\n--a b'c--epilogue" \
    > "$OUT/multipart/quoted"
printf 'multipart/form-data; boundary=x\n--x\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--x\r\nContent-Disposition: form-data; name="a"\r\n\r\n2\r\n--x--' \
    > "$OUT/multipart/twice"
printf 'multipart/form-data; boundary=x\n--x\r\nContent-Disposition: form-data; name="p"\r\nContent-Transfer-Encoding: base64\r\n\r\ncA==\r\n--x--' \
    > "$OUT/multipart/encoded"

# Pack uploads: every zip above, as curl -F sends it to the hub.
python3 - "$OUT/pack_zip" "$OUT/pack_upload" <<'PY'
import os, sys
src, out = sys.argv[1], sys.argv[2]
b = "----velmora7MA4YWxkTrZu0gW"
def field(name, data, filename=None):
    head = '--%s\r\nContent-Disposition: form-data; name="%s"' % (b, name)
    if filename:
        head += '; filename="%s"\r\nContent-Type: application/zip' % filename
    return head.encode() + b"\r\n\r\n" + data + b"\r\n"
for name in sorted(os.listdir(src)):
    zip_bytes = open(os.path.join(src, name), "rb").read()
    body = field("id", b"maker") + field("password", b"secret") + field("pack", zip_bytes, name + ".zip")
    body += ("--%s--\r\n" % b).encode()
    open(os.path.join(out, name), "wb").write(("multipart/form-data; boundary=%s\n" % b).encode() + body)
PY
