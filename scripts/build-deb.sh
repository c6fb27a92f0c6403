#!/bin/sh
# Builds the Debian package zentavo_<version>_<arch>.deb.
#
#   scripts/build-deb.sh                      install what is needed, build in
#                                             build-deb/, package into the
#                                             current folder
#   scripts/build-deb.sh BUILD_DIR [OUT_DIR]  package an existing build folder
#                                             (configured with
#                                             -DCMAKE_INSTALL_PREFIX=/usr)
#
# The package is what `cmake --install` puts under /usr, stripped, with the
# manual pages compressed, a copyright file and a changelog as Debian wants
# them; its Depends are the runtime library packages that dpkg-shlibdeps finds
# for the two programs. Qt's own translations (the standard buttons in the
# user's language) are recommended, not needed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
maintainer=${ZENTAVO_DEB_MAINTAINER:-"Zentavo developers <zentavo@users.noreply.github.com>"}
homepage="https://github.com/zentavo/zentavo"

fail() {
  echo "build-deb.sh: $*" >&2
  exit 1
}

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
  out=${2:-.}
else
  "$root/scripts/install-deps.sh"
  build=$root/build-deb
  out=.
  # Debian's hardening flags, as dpkg-buildpackage gives a package's build.
  flags() { (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DZENTAVO_BUILD_TESTS=OFF -DZENTAVO_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
fi
cache=$build/CMakeCache.txt
[ -f "$cache" ] || fail "$build is no configured build folder"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
# The About box names the documentation folder under the prefix the build was
# configured with: a package of a /usr/local build would point elsewhere.
prefix=$(cache_value CMAKE_INSTALL_PREFIX)
[ "$prefix" = /usr ] || fail "$build is configured for $prefix; configure it with -DCMAKE_INSTALL_PREFIX=/usr"
version=$(cache_value CMAKE_PROJECT_VERSION)
arch=$(dpkg --print-architecture)
cmake --build "$build" --target zentavo zentavo-convert

mkdir -p "$out"
deb=$(cd "$out" && pwd)/zentavo_${version}_${arch}.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
umask 022
mkdir -p "$stage/DEBIAN"
chmod 0755 "$work" "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
# As dh_strip does: the compiler's notes are of no use in a package.
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/zentavo" "$stage/usr/bin/zentavo-convert"

# Debian's ways: compressed manual pages, copyright and changelog.gz beside
# the README.
gzip -9n "$stage"/usr/share/man/man1/*.1
doc=$stage/usr/share/doc/zentavo
cat >"$doc/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Zentavo Audio Converter
Source: $homepage

Files: *
Copyright: 2024 Zentavo
License: GPL-3+
 This program is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in /usr/share/common-licenses/GPL-3.
EOF
# The date of the sources, so that the same sources give the same package.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
{
  printf 'zentavo (%s) bookworm; urgency=medium\n\n' "$version"
  printf '  * Release %s.\n\n' "$version"
  printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "@$stamp")"
} | gzip -9n >"$doc/changelog.gz"
find "$stage" -exec touch -h -d "@$stamp" {} +

# dpkg-shlibdeps reads a debian/control of its own; a minimal one will do.
mkdir -p "$work/src/debian"
printf 'Source: zentavo\n\nPackage: zentavo\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" &&
  dpkg-shlibdeps -O -e"$stage/usr/bin/zentavo" -e"$stage/usr/bin/zentavo-convert" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"
size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)

cat >"$stage/DEBIAN/control" <<EOF
Package: zentavo
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Recommends: qt6-translations-l10n
Suggests: python3-nautilus
Section: sound
Priority: optional
Homepage: $homepage
Description: batch audio converter with a window and a command line
 Zentavo Audio Converter converts many audio files at once: WAV, MP3, AAC
 and ALAC, FLAC, WMA, Ogg Vorbis, Opus and more, MIDI files (rendered with a
 SoundFont) and the tracks of audio CDs become AAC, ALAC, FLAC, MP3, Ogg
 Vorbis, Opus or WAV files, with their tags and cover art.
 .
 The window (zentavo) lists the sources with their audio properties; the
 command-line program (zentavo-convert) runs the same engine from a shell.
EOF
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "$deb"
