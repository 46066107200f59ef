#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Run as root (or with sudo available). Idempotent: quiet when everything is present.
# With the argument "sanitizers" it also installs what the clang builds need.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache
  juce-modules-source libjack-jackd2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libexpat1-dev
  libx11-dev libxi-dev libxtst-dev libxkbcommon-dev
  xvfb xauth xdotool jackd2 procps imagemagick fonts-dejavu-core
  zam-plugins hydrogen-data hydrogen-drumkits libgl1-mesa-dri
  libfftw3-dev espeak-ng
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libtag1-dev
  sox flac lame vorbis-tools ffmpeg opus-tools eyed3 python3-mutagen
  aubio-tools bpm-tools soundstretch libqm-dsp-dev python3-numpy
  stress-ng util-linux
)

# The sanitizer and fuzzing scripts build with clang and libFuzzer; the
# normal build and CI do not need them.
if [ "${1:-}" = "sanitizers" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable real-time priority; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
