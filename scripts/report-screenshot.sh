#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the report of a generated week (bench_report_week: 8 readers, 168 hourly files, a tag list
# with names) and photographs the top of its page in headless Chromium (Debian's package
# "chromium") at 1280 x 800, what a browser window shows before any scrolling, into
# docs/report.png. One hourly file is removed first, so that the page shows how a lost file is
# reported.
# Usage: scripts/report-screenshot.sh [PASSAGES (200000)] [PNG (docs/report.png)]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
passages="${1:-200000}"
out="$(realpath -m "${2:-$repo/docs/report.png}")"
command -v chromium >/dev/null \
  || { echo "chromium is missing: sudo apt-get install chromium" >&2; exit 1; }
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=ON >/dev/null
cmake --build "$repo/build" -j2 --target velmora-report bench_report_week >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/week"
"$repo/build/bench_report_week" "$work/week" --passages "$passages" >&2
rm "$work/week/20210303_140000.txt"
"$repo/build/velmora-report" "$work/week" --out "$work/report" >&2
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1280,800 \
  --screenshot="$out" "file://$work/report/index.html" >/dev/null 2>&1
echo "wrote $out"
