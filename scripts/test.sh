#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds Velmora and runs every test.
# Usage: scripts/test.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${1:-build}"
shift || true
# Ninja for a new build folder: it compiles a target's files while the targets it links are
# still being built. A folder configured before keeps its generator.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# Twice as many tests as cores: the long ones mostly wait on brokers, programs and timers, and
# the end-to-end tests that time readers still run alone (RUN_SERIAL).
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(($(nproc) * 2))"
