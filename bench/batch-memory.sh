#!/usr/bin/env bash
# quillfen-strip's memory over a batch of 10,000 lines against one of 100,000: a batch is drawn
# as it is read, so its memory must stay flat whatever the number of lines.
#
# Each batch runs on all cores into a folder on disk; the pictures are deleted as they come (they
# would fill 3 GB), which the batch does not notice. While it runs, every 50 ms, the resident
# memory of the main process and of every worker it forked is read from /proc and summed: RSS
# (pages shared between the forked workers counted in each) and PSS (shared pages split among
# their sharers, so the sum is what the batch really holds). The peaks of both sums are shown,
# and the main process's own peak (VmHWM, exact).
#
#   bench/batch-memory.sh [BUILD_DIR]     (default build/bench; STRIP=path runs another binary)
set -euo pipefail

build=${1:-build/bench}
strip=${STRIP:-$build/cli/quillfen-strip}
[ -x "$strip" ] || { echo "batch-memory.sh: $strip is missing (build the bench targets first)" >&2; exit 1; }
strip=$(cd "$(dirname "$strip")" && pwd)/$(basename "$strip")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
page_kb=$(($(getconf PAGESIZE) / 1024))

# The batch of N lines: both engines in turn, texts that differ from line to line.
make_batch() {
  local n=$1
  for ((i = 1; i <= n; i++)); do
    engine=baidu; [ $((i % 2)) -eq 0 ] && engine=google
    printf '{"engine": "%s", "term": "夸克 lorvane %d", "words": "Tamsel Ravik 百度一下 %d", "output": "out/%d.png"}\n' \
      "$engine" "$i" "$i" "$i"
  done
}

# The processes of the batch: the main one and its children.
tree() {
  local children
  children=$(cat "/proc/$1/task/$1/children" 2>/dev/null || true)
  echo "$1" $children
}

# Runs the batch of N lines; prints "peak-RSS-sum peak-PSS-sum main-VmHWM seconds", in KiB.
measure() {
  local n=$1 peak_rss=0 peak_pss=0 hwm=0 start end
  rm -rf "$work/out" && mkdir "$work/out"
  start=$EPOCHREALTIME
  "$strip" --batch "$work/batch-$n.jsonl" 2>/dev/null &
  local main=$!
  while kill -0 "$main" 2>/dev/null; do
    local rss=0 pss=0
    for p in $(tree "$main"); do
      local size resident key value _
      read -r size resident _ 2>/dev/null <"/proc/$p/statm" || continue
      rss=$((rss + resident * page_kb))
      while read -r key value _; do
        [ "$key" = Pss: ] && pss=$((pss + value)) && break
      done 2>/dev/null <"/proc/$p/smaps_rollup" || true
    done
    while read -r key value _; do
      [ "$key" = VmHWM: ] && hwm=$value && break
    done 2>/dev/null <"/proc/$main/status" || true
    [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
    [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
    find "$work/out" -name '*.png' -delete 2>/dev/null || true
    sleep 0.05
  done
  wait "$main" || true
  end=$EPOCHREALTIME
  echo "$peak_rss $peak_pss $hwm $(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}

cd "$work"
make_batch 10000 >batch-10000.jsonl
make_batch 100000 >batch-100000.jsonl
read -r rss1 pss1 hwm1 s1 < <(measure 10000)
read -r rss2 pss2 hwm2 s2 < <(measure 100000)

awk -v r1="$rss1" -v r2="$rss2" -v p1="$pss1" -v p2="$pss2" -v h1="$hwm1" -v h2="$hwm2" \
    -v s1="$s1" -v s2="$s2" -v cores="$(nproc)" 'BEGIN {
  printf "%-72s | %12s | %13s | %6s | %s\n", "batch memory, all " cores " cores, PNG", "10,000 lines", "100,000 lines", "ratio", "goal"
  printf "%-72s | %8.1f MiB | %9.1f MiB | %5.2fx | <= 1.25x\n", "peak of the summed RSS of the main process and its workers", r1 / 1024, r2 / 1024, r2 / r1
  printf "%-72s | %8.1f MiB | %9.1f MiB | %5.2fx | <= 1.25x\n", "peak of the summed PSS (shared pages split among the processes)", p1 / 1024, p2 / 1024, p2 / p1
  printf "%-72s | %8.1f MiB | %9.1f MiB | %5.2fx | <= 1.25x\n", "peak RSS of the main process alone (VmHWM)", h1 / 1024, h2 / 1024, h2 / h1
  printf "%-72s | %10.2f s | %11.2f s | %5.2fx | \n", "time", s1, s2, s2 / s1
}'
