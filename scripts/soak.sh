#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Soak run: the program (velmora-drive, offscreen) connected to eight simulated readers playing
# random passages without end (frames every 20 ms, 600 ms gaps) for MINUTES minutes. Samples
# its resident memory and CPU and the load average every second into soak.tsv and prints a
# summary: memory at start, end and peak, average CPU, and the recorded passages against the
# simulator's truth.
# Beside it, in the same minutes, the minimal poll() loop reads a second simulator playing the
# same passages. Both note every gap of 50 ms or more in their event handling (stalls.txt,
# minimal/stalls.txt); the summary sets each stall of the program of 100 ms or more beside the
# minimal loop's stalls and the program's traced syncs at that moment: a stall the loop shares
# is the machine's, one that a sync spans is the disk's.
# Then the noisy-reader end-to-end test at its full length of a minute (the suite runs it for a
# few seconds). Not part of CI; nothing else passes or fails.
# Usage: scripts/soak.sh [MINUTES] (default 5). Results stay in build-bench/soak-<time>/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-bench"
minutes="${1:-5}"
seed="${SOAK_SEED:-4242}"
case "$minutes" in ''|*[!0-9]*) echo "usage: $0 [MINUTES]" >&2; exit 2 ;; esac

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmora-drive velmora-reader-sim bench_timing_report \
  bench_minimal_reader bench_cpu_sentinel e2e_tests >/dev/null
export QT_QPA_PLATFORM=offscreen
# shellcheck source=bench/proc-sample.sh
source "$repo/bench/proc-sample.sh"

dir="$build/soak-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$dir"
cd "$dir"
sim=""
drive=""
msim=""
minimal=""
sentinel=""
cleanup() {
  stop_sync_trace
  [ -n "$drive" ] && kill -TERM "$drive" 2>/dev/null || true
  [ -n "$minimal" ] && kill -TERM "$minimal" 2>/dev/null || true
  [ -n "$sentinel" ] && kill -TERM "$sentinel" 2>/dev/null || true
  for p in $sim $msim; do kill -TERM "$p" 2>/dev/null || true; kill -CONT "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

echo "soak: $minutes min, results in $dir"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/velmora-reader-sim" --ports 8 --random 1 --loop --seed "$seed" --gap-ms 600 \
  --interval-ms 20 --start-delay-ms 2000 --devices "$dir/velmora.ini" --truth "$dir/truth.tsv" \
  > sim.txt 2>&1 &
sim=$!
mkdir -p "$dir/minimal"
(cd "$dir/minimal" && exec "$build/velmora-reader-sim" --ports 8 --random 1 --loop --seed "$seed" \
  --gap-ms 600 --interval-ms 20 --start-delay-ms 2000 --devices "$dir/minimal/sim.ini" \
  --truth "$dir/minimal/truth.tsv" > sim.txt 2>&1) &
msim=$!
wait_for_file_line "$dir/velmora.ini" '^\[devices\]' 10
wait_for_file_line "$dir/minimal/sim.ini" '^\[devices\]' 10
"$build/velmora-drive" --settings "$dir/velmora.ini" --connect --stalls "$dir/stalls.txt" \
  > drive.txt 2> drive-err.txt &
drive=$!
"$build/bench_minimal_reader" --settings "$dir/minimal/sim.ini" --out "$dir/minimal/minimal.txt" \
  --stalls "$dir/minimal/stalls.txt" > minimal/timer.txt 2>&1 &
minimal=$!
"$build/bench_cpu_sentinel" "$dir/sentinel.txt" &
sentinel=$!
wait_for_file_line "$dir/drive.txt" '^connected' 20
wait_for_file_line "$dir/minimal/timer.txt" '^connected' 20
start_sync_trace "$drive" "$dir/syncs.txt"

# Passages on disk: the hourly files plus the journal (lines since the latest flush).
recorded() {
  cat "$dir"/[0-9]*_[0-9][0-9]0000.txt "$dir/velmora-journal.txt" 2>/dev/null | wc -l
}

printf 'seconds\tvmrss_kb\tvmhwm_kb\tcpu_percent\tcpu_ticks\ttruth_passages\trecorded_passages\tloadavg_1min\n' \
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
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$s" "$rss" "$(vm_kb VmHWM "$drive")" \
    "$(cpu_percent "$c_prev" "$c" "$t_prev" "$t")" "$c" "$(($(wc -l < truth.tsv) - 1))" \
    "$(recorded)" "$(cut -d' ' -f1 /proc/loadavg)" >> soak.tsv
  c_prev=$c
  t_prev=$t
done
t_end=$EPOCHREALTIME
c_end=$(cpu_ticks "$drive")

# Frames stop (the readers stay open), the last presences time out, then the normal shutdown
# writes the hour's list; the simulator then writes the passages it had under way to the truth.
kill -STOP "$sim"
kill -STOP "$msim"
sleep 1
stop_sync_trace
rss_end=$(vm_kb VmRSS "$drive")
hwm_end=$(vm_kb VmHWM "$drive")
kill -TERM "$drive"
wait "$drive" || true
drive=""
kill -TERM "$minimal"
wait "$minimal" || true
minimal=""
for p in $sim $msim; do kill -TERM "$p"; kill -CONT "$p"; wait "$p" || true; done
sim=""
msim=""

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
echo "the program's syncs (journal, hourly flush): $(sync_summary "$dir/syncs.txt")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg);" \
  "1-minute load over the run: $(awk -F'\t' 'NR > 1 { s += $8; n++; if ($8 > m) m = $8 }
    END { printf "mean %.2f, max %.2f", (n ? s / n : 0), m }' soak.tsv)"
echo
echo "== stalls: gaps of 100 ms or more in the event handling"
# Stall files: end on CLOCK_MONOTONIC (ms), wall ms, gap ms, then the stalled thread's ms on a
# CPU, ms waiting for one, the rest (slept or blocked), and its CPU before and after. The
# sentinel file has the same columns for a sleeper pinned to each CPU. Sync lines: start (ms)
# (dur ms). A stall spent mostly waiting for a CPU is the guest's scheduling; one during which
# the sentinel of the stalled thread's CPU stalled as well is that CPU not running at all (on a
# virtual machine, the host holding it off): either way the machine's, whoever else stalls.
awk -v minfile="$dir/minimal/stalls.txt" -v syncfile="$dir/syncs.txt" -v sentfile="$dir/sentinel.txt" '
  BEGIN {
    while ((getline l < sentfile) > 0) { split(l, f, "\t"); cn++; ce[cn] = f[1]; cg[cn] = f[3]; cc[cn] = f[8] }
    while ((getline l < minfile) > 0) { split(l, f, "\t"); mn++; me[mn] = f[1]; mg[mn] = f[3] }
    while ((getline l < syncfile) > 0) {
      if (match(l, /^ *[0-9.]+ \( *[0-9.]+ ms\)/)) {
        x = substr(l, RSTART, RLENGTH); gsub(/[()ms]/, " ", x); split(x, f, " ")
        sn++; ss[sn] = f[1]; sd[sn] = f[2]
      }
    }
    for (i = 1; i <= mn; i++) if (mg[i] >= 100) mbig++
  }
  {
    if ($3 < 100) next
    big++
    e = $1; b = e - $3
    with = ""
    for (i = 1; i <= mn; i++) if (me[i] - mg[i] < e + 20 && me[i] > b - 20) with = with sprintf(" %.0f", mg[i])
    sy = ""
    for (i = 1; i <= sn; i++) if (ss[i] < e + 20 && ss[i] + sd[i] > b - 20) sy = sy sprintf(" %.1f", sd[i])
    cpus = ""; heldoff = 0
    for (i = 1; i <= cn; i++) if (ce[i] - cg[i] < e + 20 && ce[i] > b - 20) {
      cpus = cpus sprintf(" CPU%s %.0f", cc[i], cg[i]); if (cc[i] == $7) heldoff = 1
    }
    if (with != "") shared++
    if (sy != "") synced++
    if (heldoff) { held++; if (with == "") onlyheld++ }
    share = ($5 == "" || $5 == "-") ? "" : sprintf("; GUI thread ran %s, waited for a CPU %s, slept or blocked %s ms", $4, $5, $6)
    if (share != "" && $5 >= $3 / 2) { cpuwait++; if (with == "") onlycpu++ }
    if (share != "" && $6 >= $3 / 2 && with == "") onlyslept++
    if (share != "" && $4 >= $3 / 2 && with == "") onlyran++
    printf "  program %7.1f ms ending %s; minimal loop at the same time:%s; syncs spanning it (ms):%s%s; on CPU%s, sentinels stalled:%s\n", \
      $3, strftime("%H:%M:%S", int($2 / 1000)), (with == "" ? " none" : with), (sy == "" ? " none" : sy), share, $7, (cpus == "" ? " none" : cpus)
  }
  END {
    printf "program: %d stalls of 100 ms or more (%d shared with the minimal loop, %d spanned by a sync of its own)\n", \
      big, shared, synced
    printf "  of these, %d spent half or more waiting for a CPU; of the %d the loop did not share: %d waiting for a CPU, %d slept or blocked, %d running\n", \
      cpuwait, big - shared, onlycpu, onlyslept, onlyran
    printf "  %d came while the sentinel of the GUI thread'"'"'s CPU stalled too (that CPU did not run); of the %d the loop did not share, %d\n", \
      held, big - shared, onlyheld
    printf "minimal loop: %d stalls of 100 ms or more\n", mbig
  }' "$dir/stalls.txt"
for f in "$dir/stalls.txt" "$dir/minimal/stalls.txt"; do
  awk -F'\t' -v who="$([ "$f" = "$dir/stalls.txt" ] && echo program || echo "minimal loop")" '
    { n++; if ($3 > m) m = $3; if ($3 >= 100) { b++; if ($5 != "-" && $5 >= $3 / 2) w++ } }
    END { printf "%s: %d gaps of 50 ms or more, the longest %.1f ms; of the %d of 100 ms or more, %d spent half or more waiting for a CPU\n", who, n, m, b, w }' "$f"
done
echo
# shellcheck disable=SC2086
"$build/bench_timing_report" --truth "$dir/truth.tsv" --label "soak" $logs
"$build/bench_timing_report" --truth "$dir/minimal/truth.tsv" --label "soak, minimal loop" \
  "$dir/minimal/minimal.txt"
grep -v -e '^shown after' -e '^connected' -e 'propagateSizeHints' -e XDG_RUNTIME_DIR \
  drive-err.txt drive.txt | sed 's/^/  program says: /' || true
echo
if VELMORA_NOISE_SECONDS=60 "$build/e2e_tests" --gtest_filter='NoisyReader.*' >noisy.txt 2>&1; then
  grep -e '^\[ summary' noisy.txt || true
else
  echo "noisy reader, a minute: FAILED (see $dir/noisy.txt)"
fi
