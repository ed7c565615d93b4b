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
# Then the batch's claims alone (quillfen_claims_memory) at 100 k, 1 M and 10 M lines.
#
#   bench/batch-memory.sh [BUILD_DIR]     (default build/bench; STRIP=path runs another binary)
#   LINES="100000 1000000" JOBS=6 bench/batch-memory.sh   other batch sizes (the first is the base
#                                                         of the ratio), on that many workers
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
  "$strip" --batch "$work/batch-$n.jsonl" ${JOBS:+--jobs "$JOBS"} 2>/dev/null &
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
counts=(${LINES:-10000 100000})
results=()
for n in "${counts[@]}"; do
  make_batch "$n" >"batch-$n.jsonl"
  results+=("$(measure "$n")")
  rm -f "batch-$n.jsonl"
done

printf '%-66s' "batch memory, ${JOBS:-all $(nproc)} workers, PNG"
for n in "${counts[@]}"; do printf ' | %13s' "$(printf "%'d lines" "$n")"; done
printf ' | %6s | %s\n' ratio goal
row() {
  local title=$1 field=$2 unit=$3 goal=$4 first="" last="" value
  printf '%-66s' "$title"
  for r in "${results[@]}"; do
    value=$(echo "$r" | awk -v f="$field" '{ print $f }')
    [ -z "$first" ] && first=$value
    last=$value
    if [ "$unit" = s ]; then printf ' | %11.2f s' "$value"; else printf ' | %9.1f MiB' "$(awk -v v="$value" 'BEGIN { print v / 1024 }')"; fi
  done
  printf ' | %5.2fx | %s\n' "$(awk -v a="$first" -v b="$last" 'BEGIN { print b / a }')" "$goal"
}
row "peak of the summed RSS of the main process and its workers" 1 MiB "<= 1.25x"
row "peak of the summed PSS (shared pages split among the processes)" 2 MiB "<= 1.25x"
row "peak RSS of the main process alone (VmHWM)" 3 MiB "<= 1.25x"
row "time" 4 s ""

# The claims alone, where no batch of pictures could go in a bench run's time: 10 M lines.
claims=$build/bench/quillfen_claims_memory
if [ -x "$claims" ]; then
  for n in 100000 1000000 10000000; do
    "$claims" new "$n"
    "$claims" old "$n"
  done
fi
