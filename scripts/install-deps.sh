#!/bin/sh
# Installs every Debian package that building, running and testing the converter needs:
# the libraries it links, and every program a test or a benchmark starts.
# Works as root or through sudo on a fresh Debian 12 machine.
set -eu

packages="
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libswscale-dev
  libvorbis-dev libogg-dev
  libfluidsynth-dev libjack-jackd2-dev
  libcdio-dev
  libtag1-dev zlib1g-dev
  libebur128-dev
  libcurl4-openssl-dev
  libsqlite3-dev
  libxxhash-dev
  libgtest-dev
  fonts-dejavu-core
  ffmpeg flac loudgain
  vorbis-tools fluidsynth
  systemd
  python3-jsonschema
  e2fsprogs
  desktop-file-utils appstream lintian man-db file zsh dbus-daemon
  exfat-fuse exfatprogs
  dosfstools
  parallel slurm-wlm munge
  python3-nautilus gir1.2-nautilus-4.0
"

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  # A new machine's daily apt run may hold dpkg's lock for a while: wait for it.
  wait_for_lock="-o DPkg::Lock::Timeout=600"
  # shellcheck disable=SC2086
  $as_root apt-get $wait_for_lock update
  # Recommends would only add desktop themes and drivers.
  # shellcheck disable=SC2086
  $as_root apt-get $wait_for_lock install -y --no-install-recommends $missing
fi
