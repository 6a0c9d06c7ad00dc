#!/usr/bin/env bash
# Export benchmark: a generated tree of 2,000 documents exported to HTML by orvane-cli with
# --jobs 1 and with --jobs set to the number of cores (best of 5 each), in one run; prints
# the speed-up.
# Goal: speed-up >= 0.6 x cores (cores counted up to 8).
#   bench/export.sh        (ORVANE_BUILD_DIR: build tree, default build/;
#                           ORVANE_BENCH_DIR: where the corpus is kept, default /tmp/orvane-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${ORVANE_BUILD_DIR:-$root/build}"
bench_dir="${ORVANE_BENCH_DIR:-/tmp/orvane-bench}"
documents=2000
repeats=5
cli="$build_dir/cli/orvane-cli"
if [[ ! -x "$cli" ]]; then
  "$root/scripts/build.sh" "$build_dir" >&2
fi

source_tree="$bench_dir/export-source-$documents"
if [[ ! -f "$source_tree/.complete" ]]; then
  rm -rf "$source_tree"
  python3 "$root/bench/export_tree.py" "$source_tree" "$documents"
  touch "$source_tree/.complete"
fi
cores="$(nproc)"
counted_cores=$(( cores < 8 ? cores : 8 ))
work="$(mktemp -d "$bench_dir/export-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# One export; prints "seconds peak_kilobytes".
export_once() {
  local jobs="$1" out="$work/out-$1-$RANDOM$RANDOM"
  /usr/bin/time -f "%e %M" -o "$work/time" "$cli" export "$source_tree" "$out" --jobs "$jobs" 2> "$work/log" \
    || { cat "$work/log" >&2; exit 1; }
  rm -rf "$out"
  cat "$work/time"
}

# The best of $repeats runs, so other load on the machine weighs least: "seconds peak_kilobytes".
best_export() {
  local jobs="$1"
  for _ in $(seq "$repeats"); do export_once "$jobs"; done | sort -n | head -1
}

export_once "$cores" > /dev/null  # warm the page cache
read -r one_seconds one_peak < <(best_export 1)
read -r many_seconds many_peak < <(best_export "$cores")

awk -v one="$one_seconds" -v many="$many_seconds" -v cores="$cores" -v counted="$counted_cores" \
    -v one_peak="$one_peak" -v many_peak="$many_peak" -v documents="$documents" 'BEGIN {
  speedup = one / many
  goal = 0.6 * counted
  print "| what | orvane | anchor | ratio | goal | peak memory |"
  print "|---|---|---|---|---|---|"
  printf "| export %d documents to HTML: --jobs %d against --jobs 1 (speed-up) | %.2f s | %.2f s | %.2f× %s | ≥ %.1f× (0.6 × %d cores) | %.0f MB (--jobs %d), %.0f MB (--jobs 1), largest process |\n",
         documents, cores, many, one, speedup, (speedup >= goal ? "(met)" : "(missed)"), goal, counted,
         many_peak / 1024, cores, one_peak / 1024
}'
