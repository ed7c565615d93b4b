#!/usr/bin/env bash
# Runs every fuzz target for a while: fuzz/run.sh BUILD_DIR SECONDS
# Each starts from its seeds (fuzz/seeds/<kind>, the two background pictures for the picture
# target) and the corpus it grew before (BUILD_DIR/corpus/<target>). A crash, leak, sanitizer
# report or broken property saves its input under fuzz/crashes/ and fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-60}
mkdir -p fuzz/crashes

export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="halt_on_error=1"

failed=()
for target in fuzz_picture fuzz_text fuzz_export fuzz_request fuzz_batch_lines fuzz_splice; do
  kind=${target#fuzz_}
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$kind" ] && seeds+=("fuzz/seeds/$kind")
  if [ "$kind" = picture ]; then
    mkdir -p "$build/seeds/picture"
    cp assets/baidu-background.jpg assets/google-background.jpg "$build/seeds/picture/"
    seeds+=("$build/seeds/picture")
  fi
  echo "== $target for ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="fuzz/crashes/$target-" "$corpus" "${seeds[@]}" >"$build/$target.log" 2>&1; then
    failed+=("$target")
    grep -E 'ERROR|SUMMARY|property broken|Test unit written' "$build/$target.log" >&2
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$build/$target.log"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs in fuzz/crashes/, logs in $build/<target>.log" >&2
  exit 1
fi
echo "fuzz: no findings"
