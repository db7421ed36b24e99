#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each of
# them for a given time or number of runs, then prints its figures.
#
#   scripts/fuzz.sh [-t SECONDS | -r RUNS] [-b BUILD_DIR] [-n] [TARGET...]
#
# Defaults: 30 seconds per target, every target, build folder build-fuzz;
# -n runs the targets already built there without building first.
# Targets: number_reader load_stage story progress run_file ranking_reply
#   upload_reply pack_zip pack_stage board_reply rankd_form rankd_runs
#   multipart pack_upload
# The seeds in fuzz/corpus/ are only read; what a run finds goes to
# BUILD_DIR/corpus/, crashes to BUILD_DIR/crashes/. An input that takes
# longer than UNIT_TIMEOUT seconds (default 2) counts as a crash: no input
# may make one frame of play or one story step slow (a pack's whole
# install or upload: ZIP_UNIT_TIMEOUT, default 20; a request to the
# server: SERVER_UNIT_TIMEOUT, default 10). Exit status 1 when a target
# crashed.
set -eu

SECONDS_PER_TARGET=30
RUNS=""
BUILD=build-fuzz
BUILD_FIRST=1
while getopts "t:r:b:nh" opt; do
    case $opt in
        t) SECONDS_PER_TARGET=$OPTARG; RUNS="" ;;
        r) RUNS=$OPTARG ;;
        b) BUILD=$OPTARG ;;
        n) BUILD_FIRST="" ;;
        *) sed -n '2,19p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
TARGETS=${*:-"number_reader load_stage story progress run_file ranking_reply upload_reply pack_zip pack_stage
    board_reply rankd_form rankd_runs multipart pack_upload"}
SRC=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-2}
UNIT_TIMEOUT=${UNIT_TIMEOUT:-2}

# clang and its fuzzer runtime; only this script needs them.
need=""
command -v clang++ >/dev/null 2>&1 || need="$need clang"
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 &&
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
    need="$need libclang-rt-14-dev"
fi
if [ -n "$need" ]; then
    echo "fuzz: installing:$need"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $need
fi

mkdir -p "$BUILD"
if [ -n "$BUILD_FIRST" ]; then
    CC=clang CXX=clang++ cmake -S "$SRC" -B "$BUILD" -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$BUILD/configure.log" 2>&1 ||
        { cat "$BUILD/configure.log"; exit 1; }
    cmake --build "$BUILD" --target fuzz_all -j "$JOBS" >"$BUILD/build.log" 2>&1 ||
        { tail -50 "$BUILD/build.log"; exit 1; }
fi

if [ -n "$RUNS" ]; then LIMIT="-runs=$RUNS"; else LIMIT="-max_total_time=$SECONDS_PER_TARGET"; fi

failed=0
summary=""
for t in $TARGETS; do
    bin="$BUILD/fuzz/fuzz_$t"
    [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 2; }
    corpus="$BUILD/corpus/$t"
    crashes="$BUILD/crashes/$t"
    log="$BUILD/fuzz_$t.log"
    mkdir -p "$corpus" "$crashes"
    # libFuzzer keeps a unit slower than 10 s there too; only one past the
    # timeout (a timeout- file) is a fault.
    before=$(ls "$crashes" | grep -v '^slow-unit-' | wc -l)
    # A pack's zip with its stages and proofs is larger than any other
    # seed, and its install plays every proof (the target installs twice):
    # its bound is on the whole install, not on one frame. An upload to the
    # hub carries the same zip in its form and plays the same proofs.
    case $t in
        pack_zip | pack_upload) max_len=16384 timeout=${ZIP_UNIT_TIMEOUT:-20} ;;
        # Each input is a request through the server's own threads (HTTP,
        # worker, store): on a machine busy with other work, waiting for
        # them is no fault of the code.
        rankd_runs) max_len=4096 timeout=${SERVER_UNIT_TIMEOUT:-10} ;;
        *) max_len=4096 timeout=$UNIT_TIMEOUT ;;
    esac
    echo "fuzz: $t ($LIMIT)"
    set +e
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        nice "$bin" $LIMIT -max_len=$max_len -timeout="$timeout" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$corpus" "$SRC/fuzz/corpus/$t" >"$log" 2>&1
    rc=$?
    set -e
    after=$(ls "$crashes" | grep -v '^slow-unit-' | wc -l)
    found=$((after - before))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    secs=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -1)
    if [ "$rc" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
    [ "$found" -eq 0 ] || { failed=1; echo "fuzz: $t crashed, see $log and $crashes/"; }
    line=$(printf '%-14s runs %-12s crashes %-3s coverage %s edges, %s features' "$t" "${runs:-?}" "$found" "${cov:-?}" "${ft:-?}")
    echo "$line"
    summary="$summary$line
"
done
echo "fuzz: summary"
printf '%s' "$summary"
exit $failed
