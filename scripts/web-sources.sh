#!/bin/sh
# web-sources.sh DEST: the C libraries the browser build compiles itself
# (zlib and libzip, for stage packs), as Debian's source packages, unpacked
# in DEST/zlib and DEST/libzip. emscripten's own ports of them would be
# downloaded from elsewhere; these come from the distribution's archive,
# through a source list of the build's own (the machine's apt set-up is
# left as it is). Does nothing when both are there.
set -eu
dest=$1
if [ -f "$dest/zlib/zlib.h" ] && [ -f "$dest/libzip/lib/zip.h" ]; then
    exit 0
fi
mkdir -p "$dest/apt/lists/partial"
dest=$(cd "$dest" && pwd)
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
echo "deb-src http://deb.debian.org/debian $suite main" > "$dest/apt/sources.list"
apt_opts="-o Dir::Etc::SourceList=$dest/apt/sources.list -o Dir::Etc::SourceParts=/nonexistent
 -o Dir::State::Lists=$dest/apt/lists -o Debug::NoLocking=1 -q"
# shellcheck disable=SC2086
apt-get $apt_opts update >/dev/null
cd "$dest"
for package in zlib libzip; do
    rm -rf "$package" "$package"-[0-9]*
    # shellcheck disable=SC2086
    apt-get $apt_opts source "$package" >/dev/null
    mv "$package"-[0-9]* "$package"
done
rm -f ./*.dsc ./*.tar.*
