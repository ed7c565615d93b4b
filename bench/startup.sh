#!/usr/bin/env bash
# Start-up of the real program against its floor, the program's 13 controls drawn by Qt alone, on
# a private Xvfb: time from exec to the first drawn frame, and peak resident memory, over
# alternating runs. A bare Qt window of the same size is timed beside them as a reference for
# what Qt itself costs.
#
#   bench/startup.sh [BUILD_DIR] [ROUNDS]     (defaults: build/bench, 20; a round runs each once)
set -euo pipefail

build=${1:-build/bench}
pairs=${2:-20}
program=$build/quillfen
bare=$build/bench/quillfen_bare_window
controls=$build/bench/quillfen_controls_window
probe=$build/bench/quillfen_first_frame
for f in "$program" "$bare" "$controls" "$probe"; do
  [ -x "$f" ] || { echo "startup.sh: $f is missing (build the bench targets first)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=""
for n in $(seq 87 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "startup.sh: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.05
done
xdpyinfo -display "$display" >/dev/null 2>&1 || { echo "startup.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=$display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# One run: prints "MS KB" (first frame in milliseconds, peak resident set in KiB).
run() {
  local exe=$1
  local out
  out=$("$probe" /usr/bin/time -f %M -o "$work/rss" "$exe") || { echo "startup.sh: $exe failed" >&2; return 1; }
  echo "${out#first-frame-ms } $(tail -n 1 "$work/rss")"
}

# Warm the caches (fontconfig, the binaries' pages) before anything is counted.
run "$program" >/dev/null
run "$bare" >/dev/null
run "$controls" >/dev/null

: >"$work/program"
: >"$work/bare"
: >"$work/controls"
# Each round runs the three in a turned order, so that none always follows the same one.
for i in $(seq "$pairs"); do
  case $((i % 3)) in
    1) order="program bare controls" ;;
    2) order="bare controls program" ;;
    0) order="controls program bare" ;;
  esac
  for name in $order; do
    run "${!name}" >>"$work/$name"
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
p_ms=$(cut -d' ' -f1 "$work/program" | median)
c_ms=$(cut -d' ' -f1 "$work/controls" | median)
b_ms=$(cut -d' ' -f1 "$work/bare" | median)
p_kb=$(cut -d' ' -f2 "$work/program" | median)
c_kb=$(cut -d' ' -f2 "$work/controls" | median)

echo
printf '%-44s %14s %14s %8s %6s  %s\n' "figure ($pairs alternating rounds, medians)" "quillfen" "13 controls" "ratio" "goal" "result"
awk -v p="$p_ms" -v c="$c_ms" 'BEGIN { r = p / c; printf "%-44s %11.1f ms %11.1f ms %7.3fx %5.2fx  %s\n", "start-up to the first drawn frame", p, c, r, 1.15, (r <= 1.15 ? "PASS" : "MISS") }'
awk -v p="$p_kb" -v c="$c_kb" 'BEGIN { r = p / c; printf "%-44s %10.1f MiB %10.1f MiB %7.3fx %5.2fx  %s\n", "peak resident memory of that start-up", p / 1024, c / 1024, r, 1.15, (r <= 1.15 ? "PASS" : "MISS") }'
awk -v b="$b_ms" -v c="$c_ms" 'BEGIN { printf "%-44s %11.1f ms %11.1f ms %7.3fx %6s  %s\n", "reference: a bare Qt window", b, c, b / c, "-", "(no goal)" }'
