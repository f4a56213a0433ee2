#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package velmora_<version>_amd64.deb in the build folder with CPack and
# prints its path (the only line on standard output). Install it with
#   sudo apt-get install ./build/velmora_<version>_amd64.deb
# Usage: scripts/package.sh [build-dir]   (default build/; an existing build is reused)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
build="$(realpath -m "${1:-build}")"
# The package installs under /usr; the desktop entry names its launcher by that path.
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
targets="velmora velmora-reader-sim velmora-report velmora-collector velmora_docs"
# The 48x48 icon exists when rsvg-convert does (scripts/install-deps.sh installs it).
grep -q '^VELMORA_RSVG_CONVERT:FILEPATH=/' "$build/CMakeCache.txt" && targets+=" velmora_icon_png"
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" -j"$(nproc)" --target $targets >&2
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/velmora_*.deb
