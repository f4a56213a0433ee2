#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Records a demo folder for a few minutes (the program offscreen, eight simulated readers and a
# tag list with names, as in the demo), makes its report with velmora-report and photographs the
# page in headless Chromium (Debian's package "chromium") into docs/report.png.
# Usage: scripts/report-screenshot.sh [MINUTES (3)] [PNG (docs/report.png)]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:-3}"
out="$(realpath -m "${2:-$repo/docs/report.png}")"
command -v chromium >/dev/null \
  || { echo "chromium is missing: sudo apt-get install chromium" >&2; exit 1; }
"$repo/scripts/build.sh" >/dev/null
cmake --build "$repo/build" -j"$(nproc)" --target velmora-report >/dev/null
work="$(mktemp -d)"
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
"$repo/build/velmora-reader-sim" --ports 8 --random 200 --loop --seed 2026 --start-delay-ms 1000 \
  --devices "$work/velmora.ini" --tag-list "$work/rfid_tags.txt" > sim.txt 2>&1 &
sim=$!
for _ in $(seq 50); do grep -q '^\[devices\]' velmora.ini 2>/dev/null && break; sleep 0.1; done
echo "recording for $minutes minutes in $work" >&2
QT_QPA_PLATFORM=offscreen "$repo/build/velmora-drive" --settings "$work/velmora.ini" --connect \
  --after $((minutes * 60000)) --quit >/dev/null
"$repo/build/velmora-report" "$work" --out "$work/report" >&2
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1280,2900 \
  --screenshot="$out" "file://$work/report/index.html" >/dev/null 2>&1
echo "wrote $out"
