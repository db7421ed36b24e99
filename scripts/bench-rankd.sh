#!/bin/sh
# Load benchmark of velmora-rankd (a measurement, not a test): for each
# store, SQLite and PostgreSQL, a server with ACCOUNTS accounts answers
# downloads and uploads from 1, 8, 64 and 256 clients; the table shows
# answers per second and the 50th and 99th percentiles of the time to an
# answer, 503s (hashes that would wait too long) and other failures.
#
#   scripts/bench-rankd.sh [BUILD_DIR]
#       ACCOUNTS=25600, SECONDS_EACH=5 (downloads), UPLOAD_SECONDS=15
set -eu
BUILD=${1:-build}
ACCOUNTS=${ACCOUNTS:-25600}
SECONDS_EACH=${SECONDS_EACH:-5}
UPLOAD_SECONDS=${UPLOAD_SECONDS:-15}
cmake --build "$BUILD" --target velmora-rankd velmora-rankd-load -j2 > /dev/null
RANKD=$(cd "$BUILD" && pwd)/game/velmora-rankd
LOAD=$(cd "$BUILD" && pwd)/server/velmora-rankd-load
WORK=$(mktemp -d /tmp/velmora-bench-XXXXXX)
SERVER=""
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
# PostgreSQL refuses to run as root: then it runs as nobody.
AS=""
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$WORK"
    AS="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
    [ -d "$WORK/pg" ] && (cd "$WORK" && $AS "$PGBIN/pg_ctl" -D "$WORK/pg" -m fast -w stop > /dev/null 2>&1)
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# Starts the server on STORE; sets PORT.
serve() {
    "$RANKD" --port 0 --db "$1" > "$WORK/access.log" 2> "$WORK/error.log" &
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

echo "== SQLite, $ACCOUNTS accounts"
"$LOAD" seed "$WORK/rankd.db" "$ACCOUNTS"
serve "$WORK/rankd.db"
"$LOAD" run "$PORT" "$ACCOUNTS" "$SECONDS_EACH" "$UPLOAD_SECONDS"
stop

echo "== PostgreSQL, $ACCOUNTS accounts"
(cd "$WORK" && $AS "$PGBIN/initdb" -D "$WORK/pg" -U postgres -A trust -E UTF8 --locale=C > /dev/null)
(cd "$WORK" && $AS "$PGBIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
    -o "-k $WORK/pg -c listen_addresses=''" start > /dev/null)
"$PGBIN/createdb" -h "$WORK/pg" -U postgres velmora
URI="postgresql:///velmora?host=$WORK/pg&user=postgres"
"$LOAD" seed "$URI" "$ACCOUNTS"
serve "$URI"
"$LOAD" run "$PORT" "$ACCOUNTS" "$SECONDS_EACH" "$UPLOAD_SECONDS"
stop
