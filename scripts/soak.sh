#!/usr/bin/env bash
# Soak run: the program (velmora-drive, offscreen) connected to eight simulated readers playing
# random passages without end (frames every 20 ms, 600 ms gaps) for MINUTES minutes. Samples
# its resident memory and CPU every second into soak.tsv and prints a summary: memory at start,
# end and peak, average CPU, and the recorded passages against the simulator's truth.
# Not part of CI; nothing passes or fails.
# Usage: scripts/soak.sh [MINUTES] (default 5). Results stay in build-bench/soak-<time>/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-bench"
minutes="${1:-5}"
seed="${SOAK_SEED:-4242}"
case "$minutes" in ''|*[!0-9]*) echo "usage: $0 [MINUTES]" >&2; exit 2 ;; esac

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmora-drive velmora-reader-sim bench_timing_report \
  >/dev/null
export QT_QPA_PLATFORM=offscreen
# shellcheck source=bench/proc-sample.sh
source "$repo/bench/proc-sample.sh"

dir="$build/soak-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$dir"
cd "$dir"
sim=""
drive=""
cleanup() {
  stop_sync_trace
  [ -n "$drive" ] && kill -TERM "$drive" 2>/dev/null || true
  if [ -n "$sim" ]; then kill -TERM "$sim" 2>/dev/null || true; kill -CONT "$sim" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}
trap cleanup EXIT

echo "soak: $minutes min, results in $dir"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/velmora-reader-sim" --ports 8 --random 1 --loop --seed "$seed" --gap-ms 600 \
  --interval-ms 20 --start-delay-ms 2000 --devices "$dir/velmora.ini" --truth "$dir/truth.tsv" \
  > sim.txt 2>&1 &
sim=$!
wait_for_file_line "$dir/velmora.ini" '^\[devices\]' 10
"$build/velmora-drive" --settings "$dir/velmora.ini" --connect > drive.txt 2> drive-err.txt &
drive=$!
wait_for_file_line "$dir/drive.txt" '^connected' 20
start_sync_trace "$drive" "$dir/syncs.txt"

# Passages on disk: the hourly files plus the journal (lines since the latest flush).
recorded() {
  cat "$dir"/[0-9]*_[0-9][0-9]0000.txt "$dir/velmora-journal.txt" 2>/dev/null | wc -l
}

printf 'seconds\tvmrss_kb\tvmhwm_kb\tcpu_percent\tcpu_ticks\ttruth_passages\trecorded_passages\n' \
  > soak.tsv
t_start=$EPOCHREALTIME
c_start=$(cpu_ticks "$drive")
c_prev=$c_start
t_prev=$t_start
rss_first=""
for s in $(seq 1 $((minutes * 60))); do
  sleep_until "$t_start" "$s"
  t=$EPOCHREALTIME
  c=$(cpu_ticks "$drive")
  rss=$(vm_kb VmRSS "$drive")
  [ -z "$rss_first" ] && rss_first=$rss
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$s" "$rss" "$(vm_kb VmHWM "$drive")" \
    "$(cpu_percent "$c_prev" "$c" "$t_prev" "$t")" "$c" "$(($(wc -l < truth.tsv) - 1))" \
    "$(recorded)" >> soak.tsv
  c_prev=$c
  t_prev=$t
done
t_end=$EPOCHREALTIME
c_end=$(cpu_ticks "$drive")

# Frames stop (the readers stay open), the last presences time out, then the normal shutdown
# writes the hour's list; the simulator then writes the passages it had under way to the truth.
kill -STOP "$sim"
sleep 1
stop_sync_trace
rss_end=$(vm_kb VmRSS "$drive")
hwm_end=$(vm_kb VmHWM "$drive")
kill -TERM "$drive"
wait "$drive" || true
drive=""
kill -TERM "$sim"
kill -CONT "$sim"
wait "$sim" || true
sim=""

logs=$(ls "$dir"/[0-9]*_[0-9][0-9]0000.txt 2>/dev/null || true)
lines=0
# shellcheck disable=SC2086 # one name per hour
[ -n "$logs" ] && lines=$(cat $logs | wc -l)
rss_max=$(awk -F'\t' 'NR > 1 && $2 > m { m = $2 } END { print m + 0 }' soak.tsv)
echo
echo "== soak summary ($minutes min, 8 readers, frames every 20 ms, seed $seed)"
echo "VmRSS: first sample ${rss_first} kB, end ${rss_end} kB, max ${rss_max} kB; VmHWM ${hwm_end} kB"
echo "CPU: $(cpu_percent "$c_start" "$c_end" "$t_start" "$t_end") % of a core on average"
awk -v a="$rss_first" -v b="$rss_end" -v n="$lines" 'BEGIN {
  printf "growth: %d kB over %d passage lines", b - a, n
  if (n > 0) printf " = %.0f bytes a line", (b - a) * 1024 / n
  printf "\n" }'
# After the first minute, once the window's caches and the allocator have settled.
if [ "$minutes" -gt 1 ]; then
  awk -F'\t' -v end="$rss_end" -v n="$lines" 'NR == 61 { a = $2; p = $7 } END {
    if (n > p) printf "growth after the first minute: %d kB over %d passage lines = %.0f bytes a line\n",
      end - a, n - p, (end - a) * 1024 / (n - p) }' soak.tsv
fi
if [ "$(ls "$dir"/[0-9]*_[0-9][0-9]0000.txt | wc -l)" -gt 1 ]; then
  echo "(the run crossed an hour: the passage list was emptied at the hour's first flush)"
fi
echo "the program's syncs (journal at each passage, hourly flush): $(sync_summary "$dir/syncs.txt")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086
"$build/bench_timing_report" --truth "$dir/truth.tsv" --label "soak" $logs
grep -v -e '^shown after' -e '^connected' -e 'propagateSizeHints' -e XDG_RUNTIME_DIR \
  drive-err.txt drive.txt | sed 's/^/  program says: /' || true
