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
# Then the time boards at size: the store seeded with ENTRIES board entries
# over ten stages (and an account for each entry of a board), for each
# store: the time from the start to the first board answered, the memory
# (RSS), board and ?around= reads from 64 clients alone and beside 64
# clients uploading runs with session tokens, those uploads alone against
# the hashing capacity, and (PostgreSQL) the time from an upload's answer
# on one process to its showing on a second.
#
#   scripts/bench-rankd.sh [--entries N] [--boards-only] [BUILD_DIR]
#       ACCOUNTS=25600, SECONDS_EACH=5 (downloads), UPLOAD_SECONDS=15,
#       RUN_SECONDS=15, BOARD_SECONDS=10; --entries 1000000 by default
set -eu
ENTRIES=1000000
BOARDS_ONLY=0
while [ $# -gt 0 ]; do
    case "$1" in
        --entries) ENTRIES=$2; shift 2 ;;
        --boards-only) BOARDS_ONLY=1; shift ;;
        *) break ;;
    esac
done
BOARD_SECONDS=${BOARD_SECONDS:-10}
BUILD=${1:-build}
ACCOUNTS=${ACCOUNTS:-25600}
SECONDS_EACH=${SECONDS_EACH:-5}
UPLOAD_SECONDS=${UPLOAD_SECONDS:-15}
RUN_SECONDS=${RUN_SECONDS:-15}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$BUILD" --target velmora-rankd velmora-rankd-load velmora-headless game_content -j2 > /dev/null
GAME=$(cd "$BUILD" && pwd)/game
RANKD=$(cd "$BUILD" && pwd)/game/velmora-rankd
LOAD=$(cd "$BUILD" && pwd)/server/velmora-rankd-load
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
cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
    [ -n "$SECOND" ] && kill "$SECOND" 2>/dev/null && wait "$SECOND" 2>/dev/null
    [ -d "$WORK/pg" ] && (cd "$WORK" && $AS "$PGBIN/pg_ctl" -D "$WORK/pg" -m fast -w stop > /dev/null 2>&1)
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The kept run of every shipped replay, played by the headless runner in a
# game folder of its own (the server judges them against the build's
# content, its default beside the program).
. "$ROOT/scripts/replays.sh"
mkdir -p "$WORK/runs"
for replay in "$ROOT"/tests/replays/stage*.txt; do
    play_replay "$replay" "$GAME" "$WORK"
    [ -n "$KEPT" ] && cp "$KEPT" "$WORK/runs/$REPLAY_NAME.txt"
done
rm -rf "$WORK/game"
[ -n "$(ls "$WORK/runs")" ] || { echo "bench-rankd: no kept runs" >&2; exit 1; }

# Starts the server on STORE; sets PORT. The load's clients upload far
# more than any player: the upload limits are off, to measure the server.
serve() {
    "$RANKD" --port 0 --db "$1" --uploads-per-account 0,1 --uploads-per-address 0,1 \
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
rss() { awk -v k="$2" '$1 == k { print int($2 / 1024) " MB" }' "/proc/$1/status"; }
BOARD_ACCOUNTS=$(( ENTRIES / 10 > ACCOUNTS ? ENTRIES / 10 : ACCOUNTS ))
boards() {
    echo "== $1, $ENTRIES board entries over ten stages, $BOARD_ACCOUNTS accounts"
    "$LOAD" seed "$2" "$BOARD_ACCOUNTS" "$ENTRIES" "$GAME"
    serve_board "$2" one
    SERVER=$STARTED
    PORT=$STARTED_PORT
    echo "start-up to the first board answered: $STARTUP_MS ms; RSS $(rss "$SERVER" VmRSS:)"
    "$LOAD" boards "$PORT" "$BOARD_ACCOUNTS" "$BOARD_SECONDS" "$WORK"/runs/*.txt
    echo "RSS after: $(rss "$SERVER" VmRSS:), peak $(rss "$SERVER" VmHWM:)"
    if [ "$1" = PostgreSQL ]; then
        serve_board "$2" two
        SECOND=$STARTED
        for account in 101 103 107; do "$LOAD" shows "$PORT" "$STARTED_PORT" "$WORK/runs/stage0.txt" "$account" || true; done
        kill "$SECOND"; wait "$SECOND" || true; SECOND=""
    fi
    stop
}

if [ "$BOARDS_ONLY" = 0 ]; then
    echo "== SQLite, $ACCOUNTS accounts"
    "$LOAD" seed "$WORK/rankd.db" "$ACCOUNTS"
    serve "$WORK/rankd.db"
    "$LOAD" run "$PORT" "$ACCOUNTS" "$SECONDS_EACH" "$UPLOAD_SECONDS"
    "$LOAD" runs "$PORT" "$ACCOUNTS" "$RUN_SECONDS" "$WORK"/runs/*.txt
    stop
fi
[ "${STORES:-both}" = postgresql ] || boards SQLite "$WORK/boards.db"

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
"$PGBIN/createdb" -h "$WORK/pg" -U postgres boards
boards PostgreSQL "postgresql:///boards?host=$WORK/pg&user=postgres"
