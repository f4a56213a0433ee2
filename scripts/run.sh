#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds Velmora and starts it.
# With a serial reader attached (/dev/ttyUSB*, /dev/ttyACM* or /dev/serial/by-id/*) it runs
# build/velmora in the current folder, with build/velmora.ini as its settings file.
# Without one it runs a demo: eight simulated readers on pseudo-terminals and a copy of the
# program in demo/, with its own settings file, tag list and log files. Press CONNECT.
#   scripts/run.sh          real readers if attached, else the demo
#   scripts/run.sh --demo   always the demo
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/build.sh" >/dev/null

demo=0
[ "${1:-}" = "--demo" ] && demo=1
if [ $demo -eq 0 ] && ! compgen -G "/dev/ttyUSB*" >/dev/null && ! compgen -G "/dev/ttyACM*" >/dev/null \
   && ! compgen -G "/dev/serial/by-id/*" >/dev/null; then
  demo=1
fi

pids=()
app=""
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
# Ctrl+C or kill: the program closes the way a closed window does (passages, tag list and
# settings written) before the simulator and the virtual display go away.
stop_app() { [ -n "$app" ] && kill -TERM "$app" 2>/dev/null || true; }
trap stop_app INT TERM HUP
run_app() {
  "$@" &
  app=$!
  while kill -0 "$app" 2>/dev/null; do wait "$app" || true; done
}

# A window needs a display; on a machine without one, use a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export DISPLAY=:77
  setsid Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  echo "No display found: the window is on the virtual display $DISPLAY (Xvfb)."
fi

if [ $demo -eq 0 ]; then
  echo "Serial readers found: starting build/velmora (settings: build/velmora.ini)."
  run_app "$repo/build/velmora"
  exit 0
fi

dir="$repo/demo"
mkdir -p "$dir"
cp "$repo/build/velmora" "$dir/velmora"   # its settings file is demo/velmora.ini
# The same twelve tags every time, so that the demo's tag list (written once) names them.
setsid "$repo/build/velmora-reader-sim" --ports 8 --random 200 --loop --seed 2026 \
  --start-delay-ms 1000 --devices "$dir/velmora.ini" --tag-list "$dir/rfid_tags.txt" \
  > "$dir/simulator.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  grep -qi '^\[devices\]' "$dir/velmora.ini" 2>/dev/null && break
  sleep 0.1
done
echo "Demo: eight simulated readers (see demo/simulator.txt); press CONNECT in the window."
echo "Passages are written to demo/ once a minute while connected, and when you close the window."
cd "$dir"
run_app "$dir/velmora"
