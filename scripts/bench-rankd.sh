#!/bin/sh
# Load benchmark of velmora-rankd (a measurement, not a test): for each
# store, SQLite and PostgreSQL, a server with ACCOUNTS accounts answers
# downloads and uploads from 1, 8, 64 and 256 clients; the table shows
# answers per second and the 50th and 99th percentiles of the time to an
# answer, 503s (hashes that would wait too long) and other failures. Then
# run uploads from 1, 8 and 64 clients: the kept runs of the shipped
# replays, each judged by the server with the rules (a hash and a verdict
# each), verdicts per second beside the hashing capacity, and the time to a
# verdict.
#
#
# Then the time boards at size, side by side: for each store and each
# number of entries (10 000, 100 000 and 1 000 000 by default) the store
# seeded with that many board entries over ten stages (and an account for
# each entry of a board): the time from the start to the first board
# answered, the memory (RSS), board and ?around= reads from 64 clients
# alone and beside 64 clients uploading runs with session tokens, those
# uploads alone against what the cores can hash and judge, and
# (PostgreSQL) the time from an upload's answer on one process to its
# showing on a second. A table of it all comes last.
#
# Then the pack hub, on each store seeded with PACKS published packs (a
# one-stage pack made and proven by the game's own pack code, under a name
# of its own for each, with clears and likes): the time the rules take to
# judge a twenty-stage pack (every proof played), pack uploads (each a hash
# and a judgement) from 1, 8 and 64 clients beside the hashing capacity,
# then the lists (newest, popular, liked, a search) and downloads from 64
# clients. A table of those comes after the boards'.
#
#   scripts/bench-rankd.sh [--entries N[,N...]] [--packs N] [--boards-only | --packs-only] [BUILD_DIR]
#       ACCOUNTS=25600, SECONDS_EACH=5 (downloads), UPLOAD_SECONDS=15,
#       RUN_SECONDS=15, BOARD_SECONDS=10, PACK_SECONDS=10; STORES=postgresql for that
#       store alone; KEEP=DIR keeps the seeded stores there and uses them
#       again on the next run (seeding a million entries takes minutes)
set -eu
ENTRIES=10000,100000,1000000
BOARDS_ONLY=0
PACKS=10000
PACKS_ONLY=0
while [ $# -gt 0 ]; do
    case "$1" in
        --entries) ENTRIES=$2; shift 2 ;;
        --boards-only) BOARDS_ONLY=1; PACKS=0; shift ;;
        --packs) PACKS=$2; shift 2 ;;
        # The packs alone: neither the downloads and uploads nor the boards.
        --packs-only) PACKS_ONLY=1; BOARDS_ONLY=1; ENTRIES=""; shift ;;
        *) break ;;
    esac
done
BOARD_SECONDS=${BOARD_SECONDS:-10}
PACK_SECONDS=${PACK_SECONDS:-10}
BUILD=${1:-build}
ACCOUNTS=${ACCOUNTS:-25600}
SECONDS_EACH=${SECONDS_EACH:-5}
UPLOAD_SECONDS=${UPLOAD_SECONDS:-15}
RUN_SECONDS=${RUN_SECONDS:-15}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$BUILD" --target velmora-rankd velmora-rankd-load velmora-rankd-bench-packs velmora-headless game_content -j2 > /dev/null
GAME=$(cd "$BUILD" && pwd)/game
RANKD=$(cd "$BUILD" && pwd)/game/velmora-rankd
LOAD=$(cd "$BUILD" && pwd)/server/velmora-rankd-load
BENCH_PACKS=$(cd "$BUILD" && pwd)/server/velmora-rankd-bench-packs
WORK=$(mktemp -d /tmp/velmora-bench-XXXXXX)
SERVER=""
SECOND=""
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
# PostgreSQL refuses to run as root: then it runs as nobody.
AS=""
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$WORK"
    AS="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
KEEP=${KEEP:-}
[ -z "$KEEP" ] || { mkdir -p "$KEEP"; KEEP=$(cd "$KEEP" && pwd); [ "$(id -u)" -ne 0 ] || chown nobody "$KEEP"; }
# The boards' PostgreSQL cluster: kept with the seeds when asked to.
BOARDS_PG=${KEEP:-$WORK}/pg
cleanup() {
    status=$?
    if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null || true; fi
    if [ -n "$SECOND" ]; then kill "$SECOND" 2>/dev/null; wait "$SECOND" 2>/dev/null || true; fi
    for cluster in "$WORK/pg" "$BOARDS_PG"; do
        if [ -f "$cluster/postmaster.pid" ]; then
            (cd / && $AS "$PGBIN/pg_ctl" -D "$cluster" -m fast -w stop > /dev/null 2>&1) || true
        fi
    done
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The kept run of every shipped replay, played by the headless runner in a
# game folder of its own (the server judges them against the build's
# content, its default beside the program).
. "$ROOT/scripts/replays.sh"
mkdir -p "$WORK/runs"
if [ "$PACKS_ONLY" = 0 ]; then
    for replay in "$ROOT"/tests/replays/stage*.txt; do
        play_replay "$replay" "$GAME" "$WORK"
        [ -n "$KEPT" ] && cp "$KEPT" "$WORK/runs/$REPLAY_NAME.txt"
    done
    rm -rf "$WORK/game"
    [ -n "$(ls "$WORK/runs")" ] || { echo "bench-rankd: no kept runs" >&2; exit 1; }
fi
# The hub's packs: one stage to upload and seed, twenty to judge.
[ "$PACKS" = 0 ] || "$BENCH_PACKS" "$WORK/packs"

# Starts the server on STORE; sets PORT. The load's clients upload far
# more than any player: the upload limits are off, to measure the server.
serve() {
    serve_db=$1
    shift
    "$RANKD" --port 0 --db "$serve_db" --uploads-per-account 0,1 --uploads-per-address 0,1 "$@" \
        > "$WORK/access.log" 2> "$WORK/error.log" &
    SERVER=$!
    PORT=""
    for _ in $(seq 100); do
        PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$WORK/access.log")
        [ -n "$PORT" ] && break
        sleep 0.1
    done
    [ -n "$PORT" ] || { cat "$WORK/error.log"; exit 1; }
}
stop() {
    kill "$SERVER"
    wait "$SERVER" || true
    SERVER=""
}

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }
# Starts a server on STORE with its log in LOG and waits for its first
# board answer; sets PID_OUT's pid in STARTED, its port in STARTED_PORT and
# the start-up time in STARTUP_MS.
serve_board() {
    start=$(now_ms)
    "$RANKD" --port 0 --db "$1" --access-log errors > "$WORK/$2.log" 2> "$WORK/$2.err" &
    STARTED=$!
    STARTED_PORT=""
    while [ -z "$STARTED_PORT" ]; do
        STARTED_PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$WORK/$2.log")
        [ -n "$STARTED_PORT" ] || sleep 0.01
    done
    stage=$(curl -s "http://127.0.0.1:$STARTED_PORT/api/stages" | head -1 | cut -f1) || { cat "$WORK/$2.err"; exit 1; }
    curl -s -o /dev/null "http://127.0.0.1:$STARTED_PORT/api/board/$stage" || { cat "$WORK/$2.err"; exit 1; }
    STARTUP_MS=$(( $(now_ms) - start ))
}
rss() { awk -v k="$2" '$1 == k { print int($2 / 1024) }' "/proc/$1/status"; }
# One row of the table: STORE-NAME STORE ENTRIES.
boards() {
    entries=$3
    accounts=$(( entries / 10 > ACCOUNTS ? entries / 10 : ACCOUNTS ))
    echo "== $1, $entries board entries over ten stages, $accounts accounts"
    if [ "$4" = fresh ]; then
        "$LOAD" seed "$2" "$accounts" "$entries" "$GAME" 2>&1 | grep -v 'already exists' || true
    else
        echo "(seeded before)"
    fi
    serve_board "$2" one
    SERVER=$STARTED
    PORT=$STARTED_PORT
    startup=$STARTUP_MS
    rss_start=$(rss "$SERVER" VmRSS:)
    echo "start-up to the first board answered: $startup ms; RSS $rss_start MB"
    "$LOAD" boards "$PORT" "$accounts" "$BOARD_SECONDS" "$GAME" "$WORK"/runs/*.txt | tee "$WORK/boards.out"
    rss_after=$(rss "$SERVER" VmRSS:)
    rss_peak=$(rss "$SERVER" VmHWM:)
    echo "RSS after: $rss_after MB, peak $rss_peak MB"
    shown="-"
    if [ "$1" = PostgreSQL ]; then
        serve_board "$2" two
        SECOND=$STARTED
        : > "$WORK/shows.out"
        # Accounts whose seeded time the run beats, other ones each run (a
        # kept store remembers the last run's).
        base=$(( $(date +%s) % (accounts - 300) + 100 ))
        for account in $base $((base + 37)) $((base + 74)) $((base + 111)) $((base + 148)); do
            "$LOAD" shows "$PORT" "$STARTED_PORT" "$WORK/runs/stage0.txt" "$account" | tee -a "$WORK/shows.out" || true
        done
        kill "$SECOND"; wait "$SECOND" || true; SECOND=""
        shown=$(sed -n 's/^shown on the other process \([0-9.]*\) ms.*/\1/p' "$WORK/shows.out" | sort -n |
            awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%s to %s ms", lo, hi; else print "not shown" }')
    fi
    stop
    # summary board A around B reads R | busy board C around D reads S |
    # uploads U beside V | hashing H verdicts J
    awk -v store="$1" -v n="$entries" -v up="$startup" -v rs="$rss_start" -v ra="$rss_after" -v rp="$rss_peak" \
        -v shown="$shown" '$1 == "summary" {
        printf "| %s | %d | %.2f s | %s / %s MB (%s) | %s | %s | %d | %s | %s | %d | %.1f | %.1f | %.1f | %.1f | %s |\n",
            store, n, up / 1000, rs, ra, rp, $3, $5, $7, $11, $13, $15, $18, $20, $23, $25, shown
    }' "$WORK/boards.out" >> "$WORK/table"
}
# One row of the packs' table: STORE-NAME STORE.
packs() {
    echo "== $1, $PACKS packs, $ACCOUNTS accounts"
    "$LOAD" seed "$2" "$ACCOUNTS"
    # (Opening the seeded store again, PostgreSQL notes the tables are there.)
    "$LOAD" seed-packs "$2" "$ACCOUNTS" "$PACKS" "$WORK/packs/small.zip" 2> "$WORK/seed-packs.err" ||
        { grep -v 'already exists' "$WORK/seed-packs.err" >&2; exit 1; }
    serve "$2" --packs-per-account 0,1 --packs-per-address 0,1
    "$LOAD" packs "$PORT" "$ACCOUNTS" "$PACK_SECONDS" "$WORK/packs/small.zip" "$WORK/packs/twenty.zip" |
        tee "$WORK/packs.out"
    stop
    # summary judge S MS | uploads U hashing H | new P50 P99 R | popular ... | liked ... | search ... | download ...
    awk -v store="$1" -v n="$PACKS" '$1 == "summary" {
        printf "| %s | %d | %.1f ms | %.1f | %.1f |", store, n, $4, $7, $9
        for (i = 11; i <= NF; i += 5) printf " %.1f / %.1f ms, %d/s |", $(i + 1), $(i + 2), $(i + 3)
        printf "\n"
    }' "$WORK/packs.out" >> "$WORK/packtable"
}
: > "$WORK/packtable"
# Whether a seeded store is there to use again.
kept_sqlite() { [ -n "$KEEP" ] && [ -s "$1" ]; }
kept_pg() { [ -n "$KEEP" ] && "$PGBIN/psql" -h "$BOARDS_PG" -U postgres -lqt | cut -d'|' -f1 | grep -qw "$1"; }

if [ "$BOARDS_ONLY" = 0 ]; then
    echo "== SQLite, $ACCOUNTS accounts"
    "$LOAD" seed "$WORK/rankd.db" "$ACCOUNTS"
    serve "$WORK/rankd.db"
    "$LOAD" run "$PORT" "$ACCOUNTS" "$SECONDS_EACH" "$UPLOAD_SECONDS"
    "$LOAD" runs "$PORT" "$ACCOUNTS" "$RUN_SECONDS" "$WORK"/runs/*.txt
    stop
fi
if [ "$PACKS" != 0 ] && [ "${STORES:-both}" != postgresql ]; then
    packs SQLite "$WORK/packs.db"
fi
SIZES=$(echo "$ENTRIES" | tr ',' ' ')
: > "$WORK/table"
if [ "${STORES:-both}" != postgresql ]; then
    for n in $SIZES; do
        db=${KEEP:-$WORK}/boards-$n.db
        if kept_sqlite "$db"; then boards SQLite "$db" "$n" kept; else rm -f "$db"; boards SQLite "$db" "$n" fresh; fi
    done
fi

(cd "$WORK" && $AS "$PGBIN/initdb" -D "$WORK/pg" -U postgres -A trust -E UTF8 --locale=C > /dev/null)
(cd "$WORK" && $AS "$PGBIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
    -o "-k $WORK/pg -c listen_addresses=''" start > /dev/null)
if [ "$BOARDS_ONLY" = 0 ]; then
    echo "== PostgreSQL, $ACCOUNTS accounts"
    "$PGBIN/createdb" -h "$WORK/pg" -U postgres velmora
    URI="postgresql:///velmora?host=$WORK/pg&user=postgres"
    "$LOAD" seed "$URI" "$ACCOUNTS"
    serve "$URI"
    "$LOAD" run "$PORT" "$ACCOUNTS" "$SECONDS_EACH" "$UPLOAD_SECONDS"
    "$LOAD" runs "$PORT" "$ACCOUNTS" "$RUN_SECONDS" "$WORK"/runs/*.txt
    stop
fi
if [ "$PACKS" != 0 ]; then
    "$PGBIN/createdb" -h "$WORK/pg" -U postgres packs
    packs PostgreSQL "postgresql:///packs?host=$WORK/pg&user=postgres"
fi
(cd "$WORK" && $AS "$PGBIN/pg_ctl" -D "$WORK/pg" -m fast -w stop > /dev/null)
# The boards on a cluster of their own, kept with the seeds when asked to.
[ -d "$BOARDS_PG" ] || (cd "$WORK" && $AS "$PGBIN/initdb" -D "$BOARDS_PG" -U postgres -A trust -E UTF8 --locale=C > /dev/null)
(cd "$WORK" && $AS "$PGBIN/pg_ctl" -D "$BOARDS_PG" -l "$WORK/boards-pg.log" -w \
    -o "-k $BOARDS_PG -c listen_addresses=''" start > /dev/null)
for n in $SIZES; do
    if kept_pg "boards_$n"; then
        state=kept
    else
        "$PGBIN/dropdb" -h "$BOARDS_PG" -U postgres --if-exists "boards_$n"
        "$PGBIN/createdb" -h "$BOARDS_PG" -U postgres "boards_$n"
        state=fresh
    fi
    boards PostgreSQL "postgresql:///boards_$n?host=$BOARDS_PG&user=postgres" "$n" "$state"
done

if [ -n "$SIZES" ]; then
    echo
    echo "== Time boards side by side (ms: p50 / p99, reads a second; uploads with a token, a second)"
    echo "| store | entries | start-up | RSS start / after (peak) | top | around | reads/s | top beside uploads | around beside uploads | reads/s | token run uploads/s | beside the reads | hashing/s | verdicts/s | shown on a 2nd process |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    cat "$WORK/table"
fi
if [ -s "$WORK/packtable" ]; then
    echo
    echo "== The pack hub (ms: p50 / p99, answers a second, 64 clients; uploads: the best of 1, 8 and 64 clients)"
    echo "| store | packs | judging a 20-stage pack | pack uploads/s | hashing/s | newest | popular | liked | search | download |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    cat "$WORK/packtable"
fi
exit 0
