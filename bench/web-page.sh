#!/usr/bin/env bash
# The web page's figures in Debian's chromium, each beside its goal: input to the new picture's
# load while typing (p95 within one frame at 60 Hz), and the bytes a phone at ratio 3 downloads
# for 26 keystrokes. The browser test holds no timing bound; these are measured here.
#
#   bench/web-page.sh [BUILD_DIR]   (default build/bench)
set -euo pipefail

build=${1:-build/bench}
serve=$build/serve/quillfen-serve
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$serve" ] || { echo "web-page.sh: $serve is missing (build the bench targets first)" >&2; exit 1; }
command -v chromium >/dev/null || { echo "web-page.sh: chromium is missing (make deps)" >&2; exit 1; }
export LC_ALL=C.UTF-8
output=$(QUILLFEN_WEB_BENCH=1 /usr/bin/python3 "$here/../tests/serve/web/test_web_page.py" "$serve" "" \
  WebBench 2>&1) || { echo "$output" >&2; exit 1; }
echo "$output" | grep '^web page'
