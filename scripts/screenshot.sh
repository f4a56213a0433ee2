#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders the main window offscreen, connected to eight simulated readers, into
# docs/main-window.png (or the file given).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$repo/docs/main-window.png}")"
"$repo/scripts/build.sh" >/dev/null
work="$(mktemp -d)"
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
"$repo/build/velmora-reader-sim" --ports 8 --random 60 --seed 11 --start-delay-ms 1500 \
  --devices "$work/velmora.ini" --tag-list "$work/rfid_tags.txt" > sim.txt 2>&1 &
sim=$!
for _ in $(seq 50); do grep -q '^\[devices\]' velmora.ini 2>/dev/null && break; sleep 0.1; done
QT_QPA_PLATFORM=offscreen "$repo/build/velmora-drive" --settings "$work/velmora.ini" --connect \
  --after 9000 --screenshot "$out" >/dev/null
echo "wrote $out"
