#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every benchmark and prints its figures; nothing here passes or fails.
#   1. detection costs and the hourly flush (Google Benchmark);
#   2. start-up to window shown (velmora-drive, offscreen);
#   3. the real program connected to eight simulated readers: CPU idle and under load, peak
#      memory, and its recorded passages against the simulator's truth;
#   4. the same load through a minimal poll() loop, as the yardstick for CPU;
#   5. the same load with the bytes paced as a 57600-baud line would deliver them;
#   6. both deliveries again with every sync of the program held up 25 ms, as on a busy disk;
#   7. the bytes as real ports deliver them (simulator --delivery): USB packets at a 16 ms
#      latency timer and random pieces, readers repeating every 8 to 30 ms, each with and
#      without the program stopped (SIGSTOP/SIGCONT) for 50 to 150 ms every 1 to 3 s.
#      "usb-stalls" is the last of these rows alone (for a long run: --passages 1500);
#      "layouts" (not run by default) is that row once for each reader layout of the simulator
#      other than the fixed one: a checksum in byte 8, an antenna or a status number in byte 2.
#      "following" (not run by default): tags within the time-out, half of the passages followed
#      on their reader by another tag 0 to 120 ms later (the first one replaced, as it gets no
#      passage), for each layout of the simulator, in USB packets and in writes of 4 + 5 bytes.
#   9. "report": velmora-report on a generated week (1,000,000 passages of 8 readers in 168
#      hourly files) beside awk counting passages per reader over the same files: time, peak
#      memory, the page's size.
#  10. "broker": the load of 3 with the broker on (Debian's mosquitto on 127.0.0.1, a subscriber
#      counting), to set beside row 3 of the same run; "drain": 10 000 passages waiting in the
#      outbox while the broker is down, and the time they take to reach a subscriber once it
#      is started. Both need mosquitto and mosquitto_sub.
#  11. "close" (not run by default): File > Disconnect and the close with a broker that takes
#      the connection and never answers, six times (Disconnect then the close, or the close
#      while connected), as the time each held the GUI thread.
#   8. "long-stalls" (not run by default): whole frames, the program stopped 250 to 400 ms every
#      1 to 2 s, longer than the time-out, then the minimal loop stopped the same way: a tag
#      whose frames wait unread through a stall must not be split.
# Usage: scripts/bench.sh [--passages N] [--seed S] [--idle SECONDS] [--starts N]
#                         [--only micro,startup,load,paced,stall,delivery,usb-stalls,layouts,
#                                 following,long-stalls,report,broker,drain,close]
# The build goes to build-bench/ (Release). Figures from a busy machine are not comparable: the
# load average is printed first and last.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-bench"
passages=400
seed=2026
idle_s=10
starts=10
only="micro,startup,load,paced,stall,report,broker,drain"
while [ $# -gt 0 ]; do
  case "$1" in
    --passages) passages="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --idle) idle_s="$2"; shift 2 ;;
    --starts) starts="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "usage: $0 [--passages N] [--seed S] [--idle SECONDS] [--starts N]" \
         "[--only micro,startup,load,paced,stall,delivery,usb-stalls,layouts,following,long-stalls,report,broker,drain,close]" >&2
       exit 2 ;;
  esac
done

targets="velmora-drive velmora-reader-sim bench_detection bench_flush bench_timing_report
  bench_minimal_reader bench_paced_relay bench_slow_sync bench_stall bench_report_week
  velmora-report"
# The report row alone needs only its own two.
[ "$only" = report ] && targets="bench_report_week velmora-report"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets >/dev/null

export QT_QPA_PLATFORM=offscreen
# shellcheck source=bench/proc-sample.sh
source "$repo/bench/proc-sample.sh"

work="$(mktemp -d /tmp/velmora-bench-XXXXXX)"
pids=()
# How the simulator sends (load_run): its frames' interval and delivery, and whether the
# program is stopped now and then.
sim_args=(--interval-ms 20)
sim_desc="20 ms frames"
stalls=no
stop_ms=50..150
stop_every_ms=1000..3000
# With a port here, load_run gives the program a broker to send its passages to.
broker_port=""

cleanup() {
  stop_sync_trace
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== machine"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "system: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
echo "qt: $(dpkg-query -W -f '${Version}' libqt6core6 2>/dev/null || echo '?')"
echo "commit: $(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- src \
  || echo ' (src changed)')"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

wanted() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

if wanted micro; then
echo
echo "== detection (Google Benchmark)"
"$build/bench_detection" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_color=false 2>&1 | grep -E '^(Benchmark|-|[A-Za-z]+.*_(median|cv))'

echo
echo "== hourly flush of 100 000 lines (Google Benchmark, wall time)"
VELMORA_BENCH_DIR="$work" "$build/bench_flush" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_color=false 2>&1 \
  | grep -E '^(Benchmark|-|flush|  [A-Z][A-Za-z0-9]+ +[0-9]|[A-Za-z]+.*_(median|cv))'

fi

if wanted startup; then
echo
echo "== start-up to window shown ($starts runs, offscreen)"
mkdir -p "$work/start"
shown=()
outside=()
for _ in $(seq "$starts"); do
  t0=$EPOCHREALTIME
  # The first line is the window's own figure; the time to reading it is the whole start.
  while IFS= read -r line; do
    case "$line" in
      "shown after "*)
        t1=$EPOCHREALTIME
        shown+=("$(echo "$line" | awk '{print $3}')")
        outside+=("$(ms_between "$t0" "$t1")") ;;
    esac
  done < <(cd "$work/start" && "$build/velmora-drive" --settings "$work/start/velmora.ini" \
             --after 0 --quit 2>/dev/null)
done
echo "shown after (from main(), as printed): $(summary "${shown[@]}") ms"
echo "from exec to the line read by this script: $(summary "${outside[@]}") ms"
fi

# One load run. $1 label, $2 folder, $3 "velmora" or "minimal", $4 "direct" or "paced",
# $5 milliseconds each of the program's syncs is held up (none when empty).
# Prints idle CPU, load CPU, memory, and the passages against the truth.
load_run() {
  local label="$1" dir="$2" timer="$3" line="$4" stall_ms="${5:-}"
  mkdir -p "$dir"
  cd "$dir"
  local delay_ms=$(( (idle_s + 4) * 1000 ))
  "$build/velmora-reader-sim" --ports 8 --random "$passages" --seed "$seed" --gap-ms 600 \
    "${sim_args[@]}" --start-delay-ms "$delay_ms" --devices "$dir/sim.ini" \
    --truth "$dir/truth.tsv" --linger 600 > sim.txt 2>&1 &
  local sim=$!
  pids+=("$sim")
  wait_for_file_line "$dir/sim.ini" '^\[devices\]' 10
  local t_sim=$EPOCHREALTIME
  local settings="$dir/sim.ini" relay=""
  if [ "$line" = paced ]; then
    "$build/bench_paced_relay" --from "$dir/sim.ini" --to "$dir/velmora.ini" > relay.txt 2>&1 &
    relay=$!
    pids+=("$relay")
    wait_for_file_line "$dir/velmora.ini" '^\[devices\]' 10
    settings="$dir/velmora.ini"
  else
    cp "$dir/sim.ini" "$dir/velmora.ini"
    settings="$dir/velmora.ini"
  fi
  if [ -n "$broker_port" ]; then
    printf '[mqtt]\nhost=127.0.0.1\nport=%s\nstation=bench\nprefix=velmora\n' "$broker_port" \
      >> "$settings"
  fi
  local prog
  local preload=()
  [ -n "$stall_ms" ] && preload=(env LD_PRELOAD="$build/bench_slow_sync.so" VELMORA_SLOW_SYNC_MS="$stall_ms")
  if [ "$timer" = velmora ]; then
    "${preload[@]}" "$build/velmora-drive" --settings "$settings" --connect > timer.txt 2> timer-err.txt &
  else
    "$build/bench_minimal_reader" --settings "$settings" --out "$dir/minimal.txt" \
      > timer.txt 2> timer-err.txt &
  fi
  prog=$!
  pids+=("$prog")
  wait_for_file_line "$dir/timer.txt" '^connected' 20
  [ "$timer" = velmora ] && start_sync_trace "$prog" "$dir/syncs.txt"

  # Idle: readers open, no frames yet.
  sleep_until "$t_sim" 2
  local c0 t0 c1 t1 c2 t2 c3 t3 s2 s3
  c0=$(cpu_ticks "$prog"); t0=$EPOCHREALTIME
  sleep_until "$t_sim" $((2 + idle_s))
  c1=$(cpu_ticks "$prog"); t1=$EPOCHREALTIME
  local hwm_idle rss_idle
  hwm_idle=$(vm_kb VmHWM "$prog"); rss_idle=$(vm_kb VmRSS "$prog")

  # Load: from the first frame to the end of the last passage.
  sleep_until "$t_sim" $((delay_ms / 1000))
  c2=$(cpu_ticks "$prog"); t2=$EPOCHREALTIME; s2=$(cpu_ticks "$sim")
  local stopper=""
  if [ "$stalls" = yes ]; then
    "$build/bench_stall" --pid "$prog" --log "$dir/stalls.txt" --stall-ms "$stop_ms" \
      --every-ms "$stop_every_ms" --seed "$seed" > stopper.txt 2>&1 &
    stopper=$!
    pids+=("$stopper")
  fi
  while [ "$(($(wc -l < "$dir/truth.tsv") - 1))" -lt "$passages" ]; do sleep 0.2; done
  [ -n "$stopper" ] && { kill -TERM "$stopper"; wait "$stopper" || true; }
  c3=$(cpu_ticks "$prog"); t3=$EPOCHREALTIME; s3=$(cpu_ticks "$sim")
  sleep 1 # the last presences time out
  local hwm_load rss_load
  hwm_load=$(vm_kb VmHWM "$prog"); rss_load=$(vm_kb VmRSS "$prog")
  stop_sync_trace
  kill -TERM "$prog"; wait "$prog" || true
  [ -n "$relay" ] && { kill -TERM "$relay"; wait "$relay" || true; }
  kill -TERM "$sim"; wait "$sim" || true

  echo "-- $label"
  printf 'idle  (readers open, no frames, %5.1f s): %6.2f %% of a core\n' \
    "$(secs_between "$t0" "$t1")" "$(cpu_percent "$c0" "$c1" "$t0" "$t1")"
  printf 'load  (%d passages, 8 readers, %s, %5.1f s): %6.2f %% of a core' \
    "$passages" "$sim_desc" "$(secs_between "$t2" "$t3")" "$(cpu_percent "$c2" "$c3" "$t2" "$t3")"
  printf '   (simulator %.2f %%)\n' "$(cpu_percent "$s2" "$s3" "$t2" "$t3")"
  echo "memory: idle VmRSS ${rss_idle} kB VmHWM ${hwm_idle} kB; after the load VmRSS ${rss_load} kB VmHWM ${hwm_load} kB"
  [ "$timer" = velmora ] && echo "the program's syncs: $(sync_summary "$dir/syncs.txt")"
  echo "$label" > "$dir/label"
  echo "$(cpu_percent "$c0" "$c1" "$t0" "$t1") $(cpu_percent "$c2" "$c3" "$t2" "$t3")" > "$dir/cpu"
  local logs
  if [ "$timer" = velmora ]; then
    logs=$(ls "$dir"/[0-9]*_[0-9][0-9]0000.txt)
  else
    logs="$dir/minimal.txt"
  fi
  local stall_report=()
  [ -n "$stopper" ] && stall_report=(--stalls "$dir/stalls.txt")
  # shellcheck disable=SC2086
  "$build/bench_timing_report" --truth "$dir/truth.tsv" --label "$label" "${stall_report[@]}" $logs
  grep -h -v -e '^shown after' -e '^connected' -e 'propagateSizeHints' -e XDG_RUNTIME_DIR \
    -e '^[0-9]* passages$' "$dir/timer-err.txt" "$dir/timer.txt" | sed 's/^/  timer says: /' || true
  [ -n "$relay" ] && sed 's/^/  relay: /' "$dir/relay.txt"
  [ -n "$stopper" ] && sed 's/^/  stopped: /' "$dir/stopper.txt"
  true
  cd "$work"
}

if wanted load; then
echo
echo "== the program under load (velmora-drive, offscreen; $passages random passages, seed $seed,"
echo "   gap 600 ms, frames every 20 ms as whole 9-byte writes on pseudo-terminals)"
load_run "velmora" "$work/velmora" velmora direct

echo
echo "== the yardstick: a minimal poll() loop, same readers and frames"
load_run "minimal loop" "$work/minimal" minimal direct
read -r v_idle v_load < "$work/velmora/cpu"
read -r m_idle m_load < "$work/minimal/cpu"
echo
awk -v vi="$v_idle" -v vl="$v_load" -v mi="$m_idle" -v ml="$m_load" 'BEGIN {
  printf "CPU, program / minimal loop: idle %.2f %% / %.2f %%, load %.2f %% / %.2f %%", vi, mi, vl, ml
  if (ml > 0) printf " (%.1f x)", vl / ml
  printf "\n" }'
fi

if wanted paced; then
  echo
  echo "== the program with bytes paced as on a 57600-baud line (relay, 174 us a byte)"
  load_run "velmora, paced bytes" "$work/paced" velmora paced
fi

if wanted stall; then
  echo
  echo "== every sync of the program held up 25 ms (preloaded), as on a busy disk: whole frames"
  load_run "velmora, syncs +25 ms" "$work/stall" velmora direct 25
  if wanted paced; then
    echo
    echo "== every sync held up 25 ms, bytes paced as on a 57600-baud line"
    load_run "velmora, syncs +25 ms, paced bytes" "$work/stall-paced" velmora paced 25
  fi
fi

delivery_row() {
  local mode="$1" with_stalls="$2" layout="${3:-fixed}" label
  sim_args=(--interval-ms 8..30 --delivery "$mode" --layout "$layout")
  sim_desc="frames every 8..30 ms, delivery $mode, layout $layout"
  stalls="$with_stalls"
  label="velmora, $mode, 8..30 ms"
  [ "$layout" != fixed ] && label="$label, $layout layout"
  [ "$with_stalls" = yes ] && label="$label, stopped 50..150 ms every 1..3 s"
  echo
  echo "== $label"
  load_run "$label" "$work/delivery-${mode/:/-}-$with_stalls-$layout" velmora direct
  sim_args=(--interval-ms 20)
  sim_desc="20 ms frames"
  stalls=no
}

if wanted delivery; then
  delivery_row usb:16 no
  delivery_row pieces:10 no
  delivery_row pieces:10 yes
fi
if wanted delivery || wanted usb-stalls; then
  delivery_row usb:16 yes
fi
if wanted layouts; then
  for layout in checksum antenna status; do
    delivery_row usb:16 yes "$layout"
  done
fi

# Tags within the time-out: the simulator's truth marks each passage another tag replaced.
following_row() {
  local mode="$1" layout="$2" label
  sim_args=(--interval-ms 8..30 --delivery "$mode" --layout "$layout" --follow-ms 120)
  sim_desc="frames every 8..30 ms, delivery $mode, layout $layout, followers within 120 ms"
  label="velmora, tags within the time-out, $mode, $layout layout"
  echo
  echo "== $label"
  load_run "$label" "$work/following-${mode/:/-}-$layout" velmora direct
  sim_args=(--interval-ms 20)
  sim_desc="20 ms frames"
}
if wanted following; then
  for layout in fixed checksum antenna status; do
    for mode in usb:16 split:4; do
      following_row "$mode" "$layout"
    done
  done
fi

if wanted long-stalls; then
  stalls=yes
  stop_ms=250..400
  stop_every_ms=1000..2000
  echo
  echo "== stopped 250..400 ms every 1..2 s, longer than the time-out: whole frames"
  load_run "velmora, stopped 250..400 ms" "$work/long-stalls" velmora direct
  echo
  echo "== the minimal loop, stopped the same way"
  load_run "minimal loop, stopped 250..400 ms" "$work/long-stalls-minimal" minimal direct
  stalls=no
  stop_ms=50..150
  stop_every_ms=1000..3000
fi

if wanted report; then
  echo
  echo "== velmora-report on a generated week beside awk counting passages per reader"
  week="$work/week"
  mkdir -p "$week"
  "$build/bench_report_week" "$week" --passages 1000000
  echo "awk: $(readlink -f "$(command -v awk)"); files: $(du -sh "$week" | cut -f1)"
  cat "$week"/*.txt >/dev/null # both read from the page cache
  # Three rounds, each awk then the report: wall seconds, user + system CPU seconds, peak KB.
  for round in 1 2 3; do
    a=$( { /usr/bin/time -f '%e %U %S' awk -F'\t' '{ n[$4]++ } END { for (r in n) print r, n[r] }' \
      "$week"/2*.txt >"$work/awk-count.txt"; } 2>&1 )
    r=$( { /usr/bin/time -f '%e %U %S %M' "$build/velmora-report" "$week" --out "$work/week-report" \
      >/dev/null; } 2>&1 )
    read -r aw au as <<<"$a"
    read -r rw ru rs rm <<<"$r"
    awk -v round="$round" -v aw="$aw" -v au="$au" -v as="$as" -v rw="$rw" -v ru="$ru" -v rs="$rs" \
      -v rm="$rm" 'BEGIN { printf "round %d: awk %.2f s (cpu %.2f s), report %.2f s (cpu %.2f s), " \
      "ratio %.2f (cpu %.2f), report peak %.1f MB\n", round, aw, au + as, rw, ru + rs, rw / aw, \
      (ru + rs) / (au + as), rm / 1024 }'
  done
  echo "page: $(stat -c %s "$work/week-report/index.html") bytes; all files:"
  ls -l "$work/week-report" | tail -n +2
fi

# A free port on 127.0.0.1 (nothing answers on it); bounded tries.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo "no free port" >&2; return 1
}

# mosquitto on 127.0.0.1:$2 with its files in $1, sessions kept across restarts; its pid in
# broker_pid. Returns once it accepts connections (at most 10 s).
start_broker() {
  local dir="$1" port="$2"
  mkdir -p "$dir"
  [ -f "$dir/mosquitto.conf" ] || {
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence true\n' "$port"
    printf 'persistence_location %s/\nmax_queued_messages 0\nuser %s\n' "$dir" "$(id -un)"
  } > "$dir/mosquitto.conf"
  mosquitto -c "$dir/mosquitto.conf" >> "$dir/broker.log" 2>&1 &
  broker_pid=$!
  pids+=("$broker_pid")
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "the broker did not start: $(cat "$dir/broker.log")" >&2; return 1
}

# A subscriber with a durable session (it misses nothing while the broker restarts): one
# payload a line in $2.
start_subscriber() {
  local port="$1" out="$2"
  stdbuf -oL mosquitto_sub -h 127.0.0.1 -p "$port" -i velmora-bench-sub -c -q 1 \
    -t 'velmora/+/passages' > "$out" 2>&1 &
  sub_pid=$!
  pids+=("$sub_pid")
  sleep 1
}

if wanted broker; then
  echo
  echo "== the program under load with the broker on (mosquitto on 127.0.0.1, a subscriber)"
  broker_port=$(free_port)
  start_broker "$work/broker" "$broker_port"
  start_subscriber "$broker_port" "$work/broker/sub.txt"
  load_run "velmora, broker on" "$work/velmora-broker" velmora direct
  sleep 2 # the last acknowledgements
  logged=$(cat "$work"/velmora-broker/[0-9]*_[0-9][0-9]0000.txt | wc -l)
  received=$(grep -c '^{' "$work/broker/sub.txt" || true)
  distinct=$(grep -o '"id":"[^"]*"' "$work/broker/sub.txt" | sort -u | wc -l)
  echo "at the subscriber: $received messages, $distinct distinct ids; in the hourly files: $logged passages"
  kill -TERM "$sub_pid" "$broker_pid" 2>/dev/null || true
  wait "$sub_pid" "$broker_pid" 2>/dev/null || true
  broker_port=""
  if [ -f "$work/velmora/cpu" ]; then
    read -r v_idle v_load < "$work/velmora/cpu"
    read -r b_idle b_load < "$work/velmora-broker/cpu"
    awk -v vl="$v_load" -v bl="$b_load" -v vi="$v_idle" -v bi="$b_idle" 'BEGIN {
      printf "CPU, broker on / off (same run): idle %.2f %% / %.2f %%, load %.2f %% / %.2f %%", bi, vi, bl, vl
      if (vl > 0) printf " (%+.0f %%)", (bl / vl - 1) * 100
      printf "\n" }'
  fi
fi

if wanted drain; then
  echo
  echo "== 10 000 passages queued while the broker was down, then the broker started"
  dir="$work/drain"
  mkdir -p "$dir"
  port=$(free_port)
  start_broker "$dir/broker" "$port"
  start_subscriber "$port" "$dir/sub.txt"
  kill -TERM "$broker_pid"; wait "$broker_pid" 2>/dev/null || true
  printf '[RS323]\n' > "$dir/velmora.ini"
  for n in 1 2 3 4 5 6 7 8; do printf 'Port%s=COM0\n' "$n" >> "$dir/velmora.ini"; done
  printf '[mqtt]\nhost=127.0.0.1\nport=%s\nstation=bench\nprefix=velmora\n' "$port" >> "$dir/velmora.ini"
  # The outbox as 10 000 recorded passages leave it while the broker is away.
  awk 'BEGIN { for (i = 1; i <= 10000; i++) {
    id = sprintf("bench-%012d", i)
    printf "P\t%s\t{\"duration_ms\":%d,\"id\":\"%s\",\"names\":[],\"number\":%d,\"reader\":%d,\"station\":\"bench\",\"tag\":\"0001-%010d\",\"time\":\"2026-01-01T00:00:00.000Z\"}\n", id, 300 + i % 900, id, i, 1 + i % 8, i } }' \
    > "$dir/velmora-outbox.txt"
  (cd "$dir" && "$build/velmora-drive" --settings "$dir/velmora.ini" > drive.txt 2>&1) &
  prog=$!
  pids+=("$prog")
  sleep 3 # it tries the broker, which is not there
  t0=$EPOCHREALTIME
  start_broker "$dir/broker" "$port"
  t_up=$EPOCHREALTIME
  got=0
  for _ in $(seq 1200); do
    got=$(grep -c '^{' "$dir/sub.txt" || true)
    [ "$got" -ge 10000 ] && break
    sleep 0.05
  done
  t1=$EPOCHREALTIME
  echo "broker accepting connections after $(secs_between "$t0" "$t_up") s; $got of 10000 at the subscriber $(secs_between "$t0" "$t1") s after the broker was started"
  kill -TERM "$prog" "$sub_pid" "$broker_pid" 2>/dev/null || true
  wait "$prog" "$sub_pid" "$broker_pid" 2>/dev/null || true
fi

if wanted close; then
  echo
  echo "== File > Disconnect and the close, with a broker that accepts and never answers"
  dir="$work/close"
  mkdir -p "$dir"
  port=$(free_port)
  # A listener on loopback that takes the connection and says nothing, ever.
  python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8); held = []
while True: held.append(s.accept()[0])' "$port" &
  silent=$!
  pids+=("$silent")
  "$build/velmora-reader-sim" --ports 8 --random 1000 --seed "$seed" --gap-ms 100 --interval-ms 20 \
    --devices "$dir/velmora.ini" --truth "$dir/truth.tsv" --linger 600 > "$dir/sim.txt" 2>&1 &
  sim=$!
  pids+=("$sim")
  wait_for_file_line "$dir/velmora.ini" '^\[devices\]' 10
  printf '[mqtt]\nhost=127.0.0.1\nport=%s\nstation=bench\nprefix=velmora\n' "$port" >> "$dir/velmora.ini"
  for run in 1 2 3 4 5 6; do
    # Passages are closing when Disconnect or the close comes: outbox syncs are under way.
    # Odd runs choose Disconnect and then close; even runs close while connected.
    local_disconnect=()
    [ $((run % 2)) = 1 ] && local_disconnect=(--disconnect)
    (cd "$dir" && "$build/velmora-drive" --settings "$dir/velmora.ini" --connect \
      --after $((2000 + run * 137)) "${local_disconnect[@]}" --quit > "drive-$run.txt" 2>&1)
    grep -h -e '^disconnected in' -e '^closed in' "$dir/drive-$run.txt" | tr '\n' ' '
    echo
  done
  kill -TERM "$sim" "$silent" 2>/dev/null || true
  wait "$sim" "$silent" 2>/dev/null || true
fi

echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
