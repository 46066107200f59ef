#!/usr/bin/env bash
# Installs what is needed, builds the standalone application and launches it.
# Without a display it runs under a virtual X server; without a sound card it
# starts a JACK server on a dummy device so that audio callbacks still run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target BrimzaPlugKORVANE_Standalone -j"$jobs"
app=build/BrimzaPlugKORVANE_artefacts/Release/Standalone/BrimzaPlugKORVANE

if ! grep -q '[0-9]' /proc/asound/cards 2>/dev/null && ! pgrep -x jackd >/dev/null 2>&1; then
  jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
  sleep 1
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
