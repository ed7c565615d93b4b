#!/usr/bin/env bash
# quillfen-strip's speed, each figure beside its peer in the same run (hyperfine):
#  - one picture per process (PNG) against a minimal Qt program that starts off-screen, draws
#    one text into a 659 x 127 picture and saves it;
#  - a batch of 1,000 pictures on one core (PNG) against ImageMagick, one `convert` per picture
#    of the same strips (timed on a sample and scaled per picture);
#  - the same batch on all cores against one core.
# The batch figures are measured on disk (a temporary folder) twice, as a user meets them: new
# files (each run into empty folders) and the same files made again (each run replaces the last
# run's, which costs the file system more for quillfen-strip's renamed files than for ImageMagick's
# rewritten ones); the batch flushes its files to the disk once at its end, ImageMagick not at
# all. Then in memory (tmpfs, /dev/shm), where only the drawing and encoding count.
#
#   bench/cli.sh [BUILD_DIR]     (default build/bench; needs quillfen-strip and
#                                 quillfen_minimal_picture built there)
set -euo pipefail

build=${1:-build/bench}
strip=$build/cli/quillfen-strip
minimal=$build/bench/quillfen_minimal_picture
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for f in "$strip" "$minimal"; do
  [ -x "$f" ] || { echo "cli.sh: $f is missing (build the bench targets first)" >&2; exit 1; }
done
for tool in hyperfine convert; do
  command -v "$tool" >/dev/null || { echo "cli.sh: $tool is missing (make deps)" >&2; exit 1; }
done
strip=$(cd "$(dirname "$strip")" && pwd)/$(basename "$strip")
minimal=$(cd "$(dirname "$minimal")" && pwd)/$(basename "$minimal")

disk=$(mktemp -d)
memory=""
# A tmpfs of our own (root), else the user's runtime folder if it is one: /dev/shm is under /dev,
# where the command writes no picture.
memory_mount=""
if [ "$(id -u)" -eq 0 ] && memory_mount=$(mktemp -d) && mount -t tmpfs -o size=512m tmpfs "$memory_mount" 2>/dev/null; then
  memory=$(mktemp -d -p "$memory_mount")
elif [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "$(stat -f -c %T "$XDG_RUNTIME_DIR" 2>/dev/null)" = tmpfs ]; then
  memory=$(mktemp -d -p "$XDG_RUNTIME_DIR")
fi
trap 'rm -rf "$disk" ${memory:+"$memory"}; [ -n "$memory_mount" ] && { umount "$memory_mount" 2>/dev/null; rmdir "$memory_mount"; } || true' EXIT
export LC_ALL=C.UTF-8
cores=$(nproc)
pictures=1000
sample=50
latin=$(fc-match -f '%{file}' 'Liberation Sans')
chinese=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei')

# Mean seconds of each command, in order, from hyperfine's CSV.
means() { tail -n +2 "$1" | cut -d, -f2; }

# The batch and the ImageMagick sample in the current folder.
make_inputs() {
  mkdir -p out im
  # The strips: both engines in turn, Chinese and Latin texts that differ from line to line.
  for ((i = 1; i <= pictures; i++)); do
    engine=baidu; [ $((i % 2)) -eq 0 ] && engine=google
    printf '{"engine": "%s", "term": "夸克 lorvane %d", "words": "Tamsel Ravik 百度一下 %d", "output": "out/%d.png"}\n' \
      "$engine" "$i" "$i" "$i"
  done >batch.jsonl
  # ImageMagick draws the same texts onto the same header pictures at the engines' positions.
  for ((i = 1; i <= sample; i++)); do
    if [ $((i % 2)) -eq 0 ]; then
      echo "convert '$source_dir/assets/google-background.jpg' -font '$latin' -pointsize 14 -fill black -annotate +170+36 'lorvane 夸克 $i' -font '$chinese' -pointsize 12 -fill red -annotate +284+104 'Tamsel Ravik 百度一下 $i' im/$i.png"
    else
      echo "convert '$source_dir/assets/baidu-background.jpg' -font '$latin' -pointsize 12 -fill black -annotate +24+72 '夸克 lorvane $i' -font '$chinese' -pointsize 10 -fill red -annotate +132+114 'Tamsel Ravik 百度一下 $i' im/$i.png"
    fi
  done >imagemagick.sh
}

# The three batch timings in the current folder: one core, ImageMagick's sample, all cores;
# with "new", every run starts from empty output folders.
time_batches() {
  local prepare=true
  [ "${1:-}" = new ] && prepare='rm -rf out im && mkdir out im'
  hyperfine --warmup 1 --runs 5 --prepare "$prepare" --export-csv batch.csv \
    "$strip --batch batch.jsonl --jobs 1" \
    "sh imagemagick.sh" \
    "$strip --batch batch.jsonl --jobs $cores" >/dev/null 2>&1
  means batch.csv | paste -sd' '
}

cd "$disk"
make_inputs
hyperfine -N --warmup 5 --runs 40 --export-csv single.csv \
  "$strip --engine baidu --term 'lorvane 夸克' --words 'Tamsel Ravik' -o one.png" \
  "$minimal floor.png" >/dev/null
read -r one floor < <(means single.csv | paste -sd' ')
read -r new1 newim newn < <(time_batches new)
read -r disk1 diskim diskn < <(time_batches)
mem1=0 memim=0 memn=0
if [ -n "$memory" ]; then
  cd "$memory"
  make_inputs
  read -r mem1 memim memn < <(time_batches)
fi

awk -v one="$one" -v floor="$floor" -v f1="$new1" -v fim="$newim" -v fn="$newn" -v d1="$disk1" -v dim="$diskim" -v dn="$diskn" \
    -v m1="$mem1" -v mim="$memim" -v mn="$memn" \
    -v n="$pictures" -v s="$sample" -v cores="$cores" 'function rows(where, b1, im, bn,   per1, perim, pern) {
    per1 = b1 / n * 1000; perim = im / s * 1000; pern = bn / n * 1000
    printf "%-80s | %-46s | %6.2f ms | %6.2f ms | %6.1fx | >= 10x faster\n",
      "1,000 pictures in one batch, --jobs 1, PNG, " where " (per picture)", "ImageMagick, one convert per picture (" s " of them)", per1, perim, perim / per1
    printf "%-80s | %-46s | %6.3f ms | %6.2f ms | %6.1fx | >= %.1fx (0.8 x %d cores)\n",
      "the same batch on all " cores " cores, " where " (per picture)", "the same batch on one core", pern, per1, per1 / pern, 0.8 * cores, cores
  }
  BEGIN {
  printf "%-80s | %-46s | %9s | %9s | %7s | %s\n", "figure", "peer", "figure", "peer", "ratio", "goal"
  printf "%-80s | %-46s | %6.1f ms | %6.1f ms | %6.2fx | <= 1.3x\n",
    "one picture per process, PNG", "minimal Qt program: one text, 659x127 PNG", one * 1000, floor * 1000, one / floor
  rows("on disk, new files", f1, fim, fn)
  rows("on disk, replacing files", d1, dim, dn)
  if (m1 > 0) rows("in memory", m1, mim, mn)
}'
