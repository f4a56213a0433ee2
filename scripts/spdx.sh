#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The licence line at the head of every file the project wrote.
# Usage: scripts/spdx.sh --add     adds the line where it is missing (running it again changes
#                                  nothing)
#        scripts/spdx.sh --check   lists the files that lack it; exits 1 when there is one
# The files: every tracked file under src, tests, tools, bench, fuzz, scripts, packaging and .ci,
# and every CMakeLists.txt. Left out: the fuzz corpus (inputs, where a line would change what is
# tested), pictures other than SVG, Markdown documents, and packaging/copyright, which is itself
# the statement of the licence in a format without comments.
set -euo pipefail
cd "$(dirname "$0")/.."

id="SPDX-License-Identifier: Apache-2.0"

files() {
  git ls-files -- src tests tools bench fuzz scripts packaging .ci ':(glob)**/CMakeLists.txt' \
    | grep -vE '^fuzz/corpus/|\.(png|jpg|md)$|^packaging/copyright$' \
    | sort -u
}

# The line as a comment in the file's own syntax, or nothing when the kind is unknown (data such
# as test inputs, which the list above then has to leave out).
comment_for() {
  case "$1" in
    *.cpp | *.h | *.cpp.in | *.h.in | *.js) echo "// $id" ;;
    *.css) echo "/* $id */" ;;
    *.1) echo ".\\\" $id" ;;
    *.svg | *.xml | *.html) echo "<!-- $id -->" ;;
    *CMakeLists.txt | *.cmake | *.sh | *.py | *.in | *.service | *.conf | .ci/* | \
      packaging/lintian-overrides)
      echo "# $id"
      ;;
    *)
      # A script without an extension, such as a maintainer script.
      head -n 1 -- "$1" | grep -q '^#!' || return 1
      echo "# $id"
      ;;
  esac
}

# The line counts as there when it is among the first three lines (after a shebang or an XML
# declaration).
has_id() {
  head -n 3 -- "$1" | grep -qF "$id"
}

add_to() {
  local file=$1 line=$2 tmp
  tmp=$(mktemp)
  # A shebang, an XML declaration or a document type must stay first.
  if head -n 1 -- "$file" | grep -qiE '^(#!|<\?xml|<!doctype)'; then
    { head -n 1 -- "$file"; echo "$line"; tail -n +2 -- "$file"; } >"$tmp"
  else
    { echo "$line"; cat -- "$file"; } >"$tmp"
  fi
  # Over the old file's contents, so its mode (an executable script) stays.
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

mode=${1:-}
case "$mode" in
  --add | --check) ;;
  *)
    echo "Usage: $0 --add | --check" >&2
    exit 2
    ;;
esac

missing=0
while IFS= read -r f; do
  has_id "$f" && continue
  if ! line=$(comment_for "$f"); then
    echo "$f: no known comment syntax for the licence line" >&2
    missing=1
    continue
  fi
  if [ "$mode" = --add ]; then
    add_to "$f" "$line"
    echo "added: $f"
  else
    echo "$f"
    missing=1
  fi
done < <(files)
exit "$missing"
