# SPDX-License-Identifier: Apache-2.0
# Shell helpers of scripts/bench.sh and scripts/soak.sh: process CPU and memory from /proc, and
# waiting. Sourced, not run.

clk_tck=$(getconf CLK_TCK)

# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  # Fields after the command name, which sits in parentheses and may hold spaces.
  # shellcheck disable=SC2086 # split into fields on purpose
  set -- ${stat##*) }
  echo $(( ${12} + ${13} ))
}

# A line of /proc/PID/status in kB (VmRSS, VmHWM, ...).
vm_kb() {
  awk -v f="$1:" '$1 == f { print $2 }' "/proc/$2/status" 2>/dev/null || echo 0
}

secs_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

# Percent of one core between two samples: ticks c0 c1, times t0 t1 ($EPOCHREALTIME).
cpu_percent() {
  awk -v c0="$1" -v c1="$2" -v t0="$3" -v t1="$4" -v hz="$clk_tck" \
    'BEGIN { d = t1 - t0; printf "%.2f", (d > 0 ? (c1 - c0) / hz / d * 100 : 0) }'
}

# Sleeps until BASE + SECONDS ($EPOCHREALTIME values); returns at once when that has passed.
sleep_until() {
  local left
  left=$(awk -v b="$1" -v s="$2" -v n="$EPOCHREALTIME" 'BEGIN { l = b + s - n; printf "%.3f", (l > 0 ? l : 0) }')
  sleep "$left"
}

# Waits up to SECONDS for a line matching REGEX in FILE.
wait_for_file_line() {
  local _
  for _ in $(seq $(( $3 * 20 ))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "no '$2' in $1 after $3 s" >&2
  return 1
}

# "median M, min A, max B (N runs)" of whole numbers.
summary() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "no runs"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %s, min %s, max %s (%d runs)", m, v[1], v[NR], NR }'
}

# Every fsync()/fdatasync() of PID, any of its threads, that takes 10 ms or more, into FILE,
# while the run lasts (perf trace; nothing when perf cannot trace here). Each line begins with
# its start on CLOCK_MONOTONIC in ms, the clock of the stall files. Sets sync_trace_pid.
sync_trace_pid=""
start_sync_trace() {
  sync_trace_pid=""
  command -v perf >/dev/null || return 0
  perf trace -T -p "$1" -e fsync,fdatasync --duration 10 -o "$2" 2>/dev/null &
  sync_trace_pid=$!
}
stop_sync_trace() {
  [ -n "$sync_trace_pid" ] || return 0
  kill -INT "$sync_trace_pid" 2>/dev/null || true
  wait "$sync_trace_pid" 2>/dev/null || true
  sync_trace_pid=""
}
# "N syncs of 10 ms or more, the longest X ms" from such a FILE.
sync_summary() {
  [ -s "$1" ] || { echo "no sync of 10 ms or more (or no perf trace)"; return; }
  grep -o '( *[0-9.]* ms)' "$1" | tr -d '()ms ' | sort -n | awk '{ v[NR] = $1 } END {
    printf "%d syncs of 10 ms or more, the longest %.1f ms\n", NR, v[NR] }'
}
