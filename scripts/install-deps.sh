#!/bin/sh
# Installs the Debian packages the build, the content tools and the tests need.
# Checks with dpkg first, so a machine that already has everything is not touched.
# emscripten builds the browser version (make web) offline from its own
# prebuilt libraries; its compiler runs on Debian's node.
set -eu

PACKAGES="build-essential cmake pkg-config
libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
libcurl4-openssl-dev libpng-dev zlib1g-dev libmp3lame-dev libzip-dev
libcpp-httplib-dev libmicrohttpd-dev libsqlite3-dev libsodium-dev libpq-dev postgresql chromium
libgtest-dev libgmock-dev libbenchmark-dev fonts-ipafont-gothic ccache lld brotli
desktop-file-utils appstream dpkg-dev
emscripten"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "install-deps: installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "install-deps: these Debian packages are missing:$missing" >&2
    echo "install-deps: run this script as root, or install sudo, or install them yourself with apt-get." >&2
    exit 1
fi

if ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps: apt-get not found; this set-up needs a Debian or Debian-based system." >&2
    echo "install-deps: missing packages:$missing" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# On a CI machine (CI set, as CI services set it), which is thrown away
# afterwards: dpkg does not wait for each file to reach the disk, and
# man-db does not rebuild its index after every package that has a man
# page: both only slow the unpacking of clang, llvm and chromium down.
DPKG_OPTIONS=""
if [ -n "${CI:-}" ]; then
    DPKG_OPTIONS="-o Dpkg::Options::=--force-unsafe-io"
    echo "man-db man-db/auto-update boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
    $SUDO rm -f /var/lib/man-db/auto-update
fi
# No translated package descriptions: nothing here reads them.
if ! $SUDO apt-get update -q -o Acquire::Languages=none; then
    echo "install-deps: apt-get update failed (no network or no package sources?)" >&2
    exit 1
fi
# shellcheck disable=SC2086
if ! $SUDO apt-get install -y -q --no-install-recommends $DPKG_OPTIONS $missing; then
    echo "install-deps: apt-get install failed for:$missing" >&2
    exit 1
fi
