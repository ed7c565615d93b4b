#!/usr/bin/env bash
# quillfen-serve against clients that take more than their share, each figure beside its goal:
#  - 1,000 slow readers of /baidu.bmp?scale=3 (2.26 MB) against 2 workers: each worker's peak
#    memory, how soon it is back under 60 MiB once they go, and a normal request meanwhile
#    (bench/slow_readers.py; the limit per client is off, so that the budget alone is measured);
#  - one client holding 3,000 idle connections: what a second client's 150 requests get;
#  - one client holding 500 stalled heads (a request's head, unfinished): the same;
#  - one client flooding on 8 connections with --rate-limit 20: its answers a second, and a
#    second client's times (bench/client_share.py).
# About two minutes, bounded by each script's own phases.
#
#   bench/limits.sh [BUILD_DIR]   (default build/bench)
set -euo pipefail

build=${1:-build/bench}
serve=$build/serve/quillfen-serve
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$serve" ] || { echo "limits.sh: $serve is missing (build the bench targets first)" >&2; exit 1; }
command -v curl >/dev/null || { echo "limits.sh: curl is missing (make deps)" >&2; exit 1; }
python=/usr/bin/python3

echo "limits.sh: 1,000 slow readers of the 3x BMP, 2 workers (goal: each worker under 300 MB, under 60 MB within 60 s after, a normal request under 100 ms)"
timeout 300 "$python" "$here/slow_readers.py" "$serve" --readers 1000 --hold 20 --after 60 --bound 60 \
  -- --workers 2 --max-connections-per-client 0
echo
echo "limits.sh: one client holding 3,000 idle connections, 2 workers (goal: the other client's 150 requests all answered 200)"
timeout 120 "$python" "$here/client_share.py" "$serve" hog --hold 3000 -- --workers 2
echo
echo "limits.sh: one client holding 500 stalled heads, 2 workers, no limit per client (goal: the other client's requests all answered 200, median under 100 ms)"
timeout 120 "$python" "$here/client_share.py" "$serve" stall --hold 500 -- --workers 2 --max-connections-per-client 0
echo
echo "limits.sh: one client flooding, --rate-limit 20, 2 workers (goal: about 20 answers a second for it, 429 for the rest; the other client unaffected)"
timeout 120 "$python" "$here/client_share.py" "$serve" flood --seconds 10 -- --workers 2 --rate-limit 20
