#!/usr/bin/env bash
# quillfen-serve's speed under wrk, each figure beside what it is judged against, in one run.
# Every picture request is a text not asked for before (bench/distinct.lua, checked first: each
# wrk thread sends texts of its own), keep-alive on; the servers run on the first cores and wrk
# on the others (taskset).
#  - pictures per second, PNG and JPEG, 4 workers, against two peers on the same 4 cores, each a
#    process per worker drawing the same strip: bench/pillow_server.py (Pillow, Nagle off, one
#    write per answer, PNG at level 1, JPEG at quality 95 and 4:4:4) and bench/peers/node
#    (node:cluster and @napi-rs/canvas, PNG at level 1 without filters, JPEG at quality 95);
#    quillfen and the peers take turns, three rounds, and the ranges are printed;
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

# The Node peer's packages, pinned by bench/peers/node/package-lock.json; only the bench needs
# them.
node_peer=$here/peers/node
command -v npm >/dev/null || bash "$here/../tools/install-deps.sh" node
if [ ! -d "$node_peer/node_modules/@napi-rs/canvas" ]; then
  (cd "$node_peer" && npm ci --no-audit --no-fund --loglevel=error)
fi

cores=$(nproc)
# Four workers on four cores, as the peers get; wrk on up to four others.
workers=$((cores >= 8 ? 4 : cores / 2))
[ "$workers" -ge 1 ] || workers=1
half=$workers
server_cpus=0-$((workers - 1))
load_cpus=$workers-$((cores > 2 * workers ? 2 * workers - 1 : cores - 1))
[ "$cores" -ge 2 ] || load_cpus=0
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

echo "serve.sh: $cores cores; servers on $server_cpus, wrk on $load_cpus; $seconds s a figure; load average $(cut -d' ' -f1-3 /proc/loadavg)"
threads=$((connections < half ? connections : half))

# 0. Every wrk thread sends texts of its own, none twice: 50 answers a thread, read back from the
# server's access log.
port=$(free_port)
log=$memory/access.log
taskset -c "$server_cpus" "$serve" --listen "127.0.0.1:$port" --workers "$workers" "${as_user[@]}" 2>"$log" &
server_pid=$!
pids+=("$server_pid")
wait_up "$port"
wrk_run "$connections" "http://127.0.0.1:$port" -d 5s $(distinct) -- baidu.png 0 50 >/dev/null
stop "$server_pid"
read -r sent texts senders < <(grep -o 'term=[^& ]*' "$log" |
  awk -F'[+-]' '{n++; seen[$0]++; thread[$2]++} END {print n, length(seen), length(thread)}')
if [ "$texts" != "$sent" ] || [ "$senders" != "$threads" ]; then
  echo "serve.sh: bench/distinct.lua sent $texts distinct texts in $sent requests from $senders of $threads threads" >&2
  exit 1
fi
echo "distinct texts: $sent requests, $texts texts, from each of the $threads wrk threads"

# 1. quillfen-serve against the peers, taking turns, three rounds; all three wait on the same
# cores, and only the one under load works.
start_serve "$workers"
quillfen_port=$port
quillfen_pid=$server_pid
pillow_port=$(free_port)
taskset -c "$server_cpus" "$python" "$here/pillow_server.py" "$pillow_port" "$workers" "$here/../assets" &
pillow_pid=$!
pids+=("$pillow_pid")
node_port=$(free_port)
taskset -c "$server_cpus" node "$node_peer/server.js" "$node_port" "$workers" "$here/../assets" &
node_pid=$!
pids+=("$node_pid")
wait_up "$pillow_port" "/baidu.png?term=up"
wait_up "$node_port" "/baidu.png?term=up"
declare -A rate
for round in 1 2 3; do
  for format in png jpg; do
    for server in quillfen pillow node; do
      server_port=${server}_port
      read -r rps _ _ < <(wrk_run "$connections" "http://127.0.0.1:${!server_port}" -d "${seconds}s" $(distinct) -- "baidu.$format")
      rate[$server.$format.$round]=$rps
      echo "  round $round, $format, $server: $rps/s"
    done
  done
done
stop "$pillow_pid"
stop "$node_pid"
# A server's lowest and highest rate over the rounds; quillfen's rate over a peer's in the same
# round, lowest and highest, and the median round's, which is judged.
rates() { printf '%s\n' "${rate[$1.$2.1]}" "${rate[$1.$2.2]}" "${rate[$1.$2.3]}" | sort -g | awk '{v[NR]=$1} END {printf "%.0f–%.0f", v[1], v[3]}'; }
round_ratios() {
  local r
  for r in 1 2 3; do
    awk -v a="${rate[quillfen.$1.$r]}" -v b="${rate[$2.$1.$r]}" 'BEGIN {printf "%.4f\n", a / b}'
  done | sort -g
}
ratios() { round_ratios "$1" "$2" | awk '{v[NR]=$1} END {printf "%.2f–%.2fx (median %.2fx)", v[1], v[3], v[2]}'; }
median_ratio() { round_ratios "$1" "$2" | sed -n 2p; }
met() { awk -v v="$1" -v g="$2" 'BEGIN {print (v >= g ? "PASS" : "MISS")}'; }
all_rps=$(printf '%s\n' "${rate[quillfen.png.1]}" "${rate[quillfen.png.2]}" "${rate[quillfen.png.3]}" | sort -g | sed -n 2p)
port=$quillfen_port
server_pid=$quillfen_pid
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "| figure | measured against | figure | against | ratio | goal |"
echo "|---|---|---|---|---|---|"
for format in png jpg; do
  name=$([ "$format" = png ] && echo PNG || echo JPEG)
  for peer in pillow node; do
    case $format.$peer in
      png.pillow) goal=12; who="Pillow, Nagle off, one write, PNG level 1" ;;
      png.node) goal=4; who="Node cluster + @napi-rs/canvas, PNG level 1, no filters" ;;
      jpg.pillow) goal=6; who="Pillow at our settings (quality 95, 4:4:4)" ;;
      jpg.node) goal=3; who="Node cluster + @napi-rs/canvas, JPEG quality 95" ;;
    esac
    echo "| pictures per second, $name, distinct texts, $workers workers | $who, $workers processes | $(rates quillfen "$format")/s | $(rates "$peer" "$format")/s | $(ratios "$format" "$peer") | >= ${goal}x $(met "$(median_ratio "$format" "$peer")" "$goal") |"
  done
done
echo "| one worker's pictures per second | quillfen-strip --batch --jobs 1, in memory | $one_rps/s | $batch_rate/s | $(ratio "$one_rps" "$batch_rate")x | >= 0.8x |"
echo "| $workers workers against one | $workers times one | $all_rps/s | $(awk -v a="$one_rps" -v n="$workers" 'BEGIN {printf "%.0f", a * n}')/s | $(ratio "$all_rps" "$one_rps") N=$workers ($(ratio "$all_rps" "$(awk -v a="$one_rps" -v n="$workers" 'BEGIN {print a * n}')")) | >= 0.7 N |"
echo "| p99 latency at half the peak rate ($half_rps/s, peak $all_rps/s) | — | $half_p99 ms | — | — | <= 2 ms $(awk -v v="$half_p99" 'BEGIN {print (v <= 2 ? "PASS" : "MISS")}') |"
echo "| a 304 revalidation, time per request | GET /healthz | $(awk -v r="$reval_rps" 'BEGIN {printf "%.1f", 1e6 / r}') µs | $(awk -v r="$health_rps" 'BEGIN {printf "%.1f", 1e6 / r}') µs | $(ratio "$health_rps" "$reval_rps")x | <= 1.5x |"
echo "| resident memory per worker after ${served:-100000} requests | after 1,000 | $((rss_100k / 1024)) MiB ($rss_100k kB) | $((rss_1k / 1024)) MiB ($rss_1k kB) | $(ratio "$rss_100k" "$rss_1k")x | <= 1.05x |"
echo "(a machine shared with other work: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; rates are the rounds' lowest–highest)"
