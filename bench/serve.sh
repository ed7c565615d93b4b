#!/usr/bin/env bash
# quillfen-serve's speed under wrk, each figure beside what it is judged against, in one run.
# Every picture request is a text not asked for before (bench/distinct.lua), keep-alive on; the
# servers run on the first half of the cores and wrk on the other half (taskset).
#  - pictures per second, PNG, all workers, against bench/pillow_server.py (Pillow drawing the
#    same strip, PNG with Pillow's defaults, one process per worker on the same cores);
#  - one worker against quillfen-strip --batch --jobs 1 in memory (tmpfs), per picture;
#  - N workers against N times one;
#  - the 99th percentile latency at half the peak rate (each connection waits between requests);
#  - a 304 revalidation against GET /healthz, time per request;
#  - resident memory per worker after 100,000 requests against after 1,000.
#
#   bench/serve.sh [BUILD_DIR] [SECONDS]   (default build/bench, 10 seconds a figure)
set -euo pipefail

build=${1:-build/bench}
seconds=${2:-10}
serve=$build/serve/quillfen-serve
strip=$build/cli/quillfen-strip
here=$(cd "$(dirname "$0")" && pwd)
for f in "$serve" "$strip"; do
  [ -x "$f" ] || { echo "serve.sh: $f is missing (build the bench targets first)" >&2; exit 1; }
done
for tool in wrk taskset curl; do
  command -v "$tool" >/dev/null || { echo "serve.sh: $tool is missing (make deps)" >&2; exit 1; }
done
export LC_ALL=C.UTF-8
# Debian's Python, whose python3-pil is the peer's Pillow.
python=/usr/bin/python3
"$python" -c 'import PIL' 2>/dev/null || { echo "serve.sh: python3-pil is missing (make deps)" >&2; exit 1; }

cores=$(nproc)
half=$((cores / 2))
[ "$half" -ge 1 ] || half=1
server_cpus=0-$((half - 1))
load_cpus=$half-$((cores - 1))
[ "$cores" -ge 2 ] || load_cpus=0
workers=$half
connections=$((2 * workers))
# Not /dev/shm: the command writes no picture below /dev.
memory=$(mktemp -d -p "${XDG_RUNTIME_DIR:-/nonexistent}" 2>/dev/null || mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$memory"
}
trap cleanup EXIT

free_port() { "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_up() { for _ in $(seq 200); do curl -sf "http://127.0.0.1:$1${2:-/healthz}" -o /dev/null && return 0; sleep 0.05; done; return 1; }

# It refuses to serve as root: there it becomes nobody once it listens.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(--user nobody)
# Starts quillfen-serve with N workers on the server cores; sets port and server_pid.
start_serve() {
  port=$(free_port)
  taskset -c "$server_cpus" "$serve" --listen "127.0.0.1:$port" --workers "$1" "${as_user[@]}" 2>/dev/null &
  server_pid=$!
  pids+=("$server_pid")
  wait_up "$port"
}
stop() { kill "$1"; wait "$1" 2>/dev/null || true; }

# wrk on the load cores: wrk_run CONNECTIONS URL [wrk options and -- script arguments]; prints
# "requests-per-second p99-ms mean-ms".
wrk_run() {
  local conns=$1 url=$2
  shift 2
  local threads=$((conns < half ? conns : half))
  # wrk takes the URL after its options and before the script's arguments (after "--").
  local options=() arguments=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && arguments=(-- "$@")
  local out
  out=$(taskset -c "$load_cpus" wrk -t "$threads" -c "$conns" --latency "${options[@]}" "$url" "${arguments[@]}")
  local rps p99 mean
  local in_ms='{if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}'
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; '"$in_ms"'}' <<<"$out")
  mean=$(awk '$1 == "Latency" {v=$2; '"$in_ms"'}' <<<"$out")
  echo "$rps ${p99:-0} ${mean:-0}"
}
distinct() { echo -s "$here/distinct.lua"; }

echo "serve.sh: $cores cores; servers on $server_cpus, wrk on $load_cpus; $seconds s a figure"

# 1. All workers against Pillow.
start_serve "$workers"
read -r all_rps all_p99 _ < <(wrk_run "$connections" "http://127.0.0.1:$port" -d "${seconds}s" $(distinct) -- baidu.png)
# 4. Half the peak rate. Each connection asks, waits for its answer, then pauses: at a pause of
# P its rate is 1 / (latency + P). A first run pauses as long as a request took at the peak;
# the second takes the latency it met for the pause that makes the rate half the peak's.
pause=$(awk -v c="$connections" -v r="$all_rps" 'BEGIN {printf "%d", c * 1000 / r + 0.5}')
read -r _ _ half_mean < <(wrk_run "$connections" "http://127.0.0.1:$port" -d "${seconds}s" $(distinct) -- baidu.png "$pause")
pause=$(awk -v c="$connections" -v r="$all_rps" -v l="$half_mean" 'BEGIN {p = 2 * c * 1000 / r - l; printf "%d", (p < 1 ? 1 : p + 0.5)}')
read -r half_rps half_p99 _ < <(wrk_run "$connections" "http://127.0.0.1:$port" -d "${seconds}s" $(distinct) -- baidu.png "$pause")
# 5. A 304 against /healthz.
etag=$(curl -sI "http://127.0.0.1:$port/baidu.png?term=revalidate" | awk -F': ' 'tolower($1) == "etag" {print $2}' | tr -d '\r')
read -r reval_rps _ _ < <(wrk_run "$connections" "http://127.0.0.1:$port/baidu.png?term=revalidate" -d "${seconds}s" -H "If-None-Match: $etag")
status=$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "http://127.0.0.1:$port/baidu.png?term=revalidate")
[ "$status" = 304 ] || { echo "serve.sh: revalidation answered $status, not 304" >&2; exit 1; }
read -r health_rps _ _ < <(wrk_run "$connections" "http://127.0.0.1:$port/healthz" -d "${seconds}s")
stop "$server_pid"

# 6. Resident memory per worker after 1,000 and after 100,000 distinct pictures.
worker_rss() {
  local total=0 n=0
  for child in $(cat "/proc/$1/task/$1/children"); do
    total=$((total + $(awk '/^VmRSS:/ {print $2}' "/proc/$child/status"))); n=$((n + 1))
  done
  echo $((total / n))
}
start_serve "$workers"
threads=$((connections < half ? connections : half))
# wrk runs for its whole duration even when its threads stop at their count: the durations are
# what the counts take at the peak rate, with room.
wrk_run "$connections" "http://127.0.0.1:$port" -d 3s $(distinct) -- google.png 0 $((1000 / threads)) >/dev/null
rss_1k=$(worker_rss "$server_pid")
long=$(awk -v r="$all_rps" 'BEGIN {printf "%d", 99000 / r * 1.5 + 3}')
wrk_run "$connections" "http://127.0.0.1:$port" -d "${long}s" $(distinct) -- google.png 0 $((99000 / threads)) >/dev/null
rss_100k=$(worker_rss "$server_pid")
served=$(curl -s "http://127.0.0.1:$port/metrics" | awk '/^quillfen_render_seconds_count/ {print $2}')
stop "$server_pid"

# 2. One worker against the batch on one core, in memory.
start_serve 1
read -r one_rps _ _ < <(wrk_run 2 "http://127.0.0.1:$port" -d "${seconds}s" $(distinct) -- baidu.png)
stop "$server_pid"
batch=$memory/batch.jsonl
for i in $(seq 1000); do
  printf '{"engine": "baidu", "term": "夸克 0-%d", "words": "百度一下 %d Ravik", "output": "%s/%d.png"}\n' "$i" "$i" "$memory" "$i"
done >"$batch"
start=$(date +%s.%N)
taskset -c 0 "$strip" --batch "$batch" --jobs 1 2>/dev/null
end=$(date +%s.%N)
batch_rate=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.0f", 1000 / (e - s)}')

# 1. (peer) Pillow, one process per worker on the same cores.
port=$(free_port)
taskset -c "$server_cpus" "$python" "$here/pillow_server.py" "$port" "$workers" "$here/../assets" &
pillow_pid=$!
pids+=("$pillow_pid")
wait_up "$port" "/baidu.png?term=up"
read -r pillow_rps _ _ < <(wrk_run "$connections" "http://127.0.0.1:$port" -d "${seconds}s" $(distinct) -- baidu.png)
stop "$pillow_pid"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "| figure | measured against | figure | against | ratio | goal |"
echo "|---|---|---|---|---|---|"
echo "| pictures per second, PNG, distinct texts, $workers workers | Pillow HTTP server, $workers processes | $all_rps/s | $pillow_rps/s | $(ratio "$all_rps" "$pillow_rps")x | >= 10x |"
echo "| one worker's pictures per second | quillfen-strip --batch --jobs 1, in memory | $one_rps/s | $batch_rate/s | $(ratio "$one_rps" "$batch_rate")x | >= 0.8x |"
echo "| $workers workers against one | $workers times one | $all_rps/s | $(awk -v a="$one_rps" -v n="$workers" 'BEGIN {printf "%.0f", a * n}')/s | $(ratio "$all_rps" "$one_rps") N=$workers ($(ratio "$all_rps" "$(awk -v a="$one_rps" -v n="$workers" 'BEGIN {print a * n}')")) | >= 0.7 N |"
echo "| p99 latency at half the peak rate ($half_rps/s, peak $all_rps/s) | — | $half_p99 ms | — | — | <= 5 ms |"
echo "| a 304 revalidation, time per request | GET /healthz | $(awk -v r="$reval_rps" 'BEGIN {printf "%.1f", 1e6 / r}') µs | $(awk -v r="$health_rps" 'BEGIN {printf "%.1f", 1e6 / r}') µs | $(ratio "$health_rps" "$reval_rps")x | <= 1.5x |"
echo "| resident memory per worker after ${served:-100000} requests | after 1,000 | $((rss_100k / 1024)) MiB ($rss_100k kB) | $((rss_1k / 1024)) MiB ($rss_1k kB) | $(ratio "$rss_100k" "$rss_1k")x | <= 1.05x |"
