#!/usr/bin/env bash
# Text-tree benchmark: the text-tree page of a generated 100 MB document against xmlwf (the
# expat package's checker) parsing the same file, measured in one run, with peak memory.
# Goals: time <= 2 x xmlwf; peak memory <= 4 x the file's size.
#   bench/text_tree.sh     (ORVANE_BUILD_DIR: build tree, default build/;
#                           ORVANE_BENCH_DIR: where the corpus is kept, default /tmp/orvane-bench)
set -euo pipefail
source "$(dirname "$0")/common.sh"
size_mb=100
repeats=5
time_goal=2
memory_goal=4
driver="$(bench_driver bench_text_tree)"

mkdir -p "$bench_dir"
corpus="$bench_dir/text-tree-$size_mb-mb.xml"
if [[ ! -f "$corpus" ]]; then
  python3 "$root/bench/text_tree_corpus.py" "$corpus.part" "$size_mb"
  mv "$corpus.part" "$corpus"
fi
work="$(mktemp -d "$bench_dir/text-tree-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

measure xmlwf "$corpus" > /dev/null  # warm the cache
# Orvane and xmlwf take turns; the best time of each counts (other work on the machine only
# ever adds to a run), and the largest peak.
for run in $(seq "$repeats"); do
  measure "$driver" "$corpus" "$work/page.html" > "$work/orvane-$run.figures"
  measure xmlwf "$corpus" > "$work/xmlwf-$run.figures"
done
# The page must be the whole text tree, not an error.
tail -c 200 "$work/page.html" | grep -q '&lt;/{urn:example:orvane:records}records&gt;</pre>' ||
  { echo "the page is not the document's text tree" >&2; exit 1; }

orvane="$(cut -d' ' -f1 "$work"/orvane-*.figures | sort -n | head -1)"
orvane_peak="$(cut -d' ' -f2 "$work"/orvane-*.figures | sort -n | tail -1)"
anchor="$(cut -d' ' -f1 "$work"/xmlwf-*.figures | sort -n | head -1)"
anchor_peak="$(cut -d' ' -f2 "$work"/xmlwf-*.figures | sort -n | tail -1)"
file_bytes="$(stat -c %s "$corpus")"
page_bytes="$(stat -c %s "$work/page.html")"
echo "| what | orvane | anchor | ratio | goal | peak memory |"
echo "|---|---|---|---|---|---|"
awk -v orvane="$orvane" -v anchor="$anchor" -v orvane_peak="$orvane_peak" -v anchor_peak="$anchor_peak" \
    -v file_bytes="$file_bytes" -v page_bytes="$page_bytes" -v repeats="$repeats" \
    -v time_goal="$time_goal" -v memory_goal="$memory_goal" 'BEGIN {
  mb = 1024 * 1024
  ratio = orvane / anchor
  printf "| text-tree page of a %.0f MB document (page %.0f MB) against xmlwf, best of %d | %.2f s | %.2f s | %.2f× %s | ≤ %d× | %.0f MB (xmlwf %.0f MB) |\n",
         file_bytes / mb, page_bytes / mb, repeats, orvane, anchor, ratio, (ratio <= time_goal ? "(met)" : "(missed)"),
         time_goal, orvane_peak * 1024 / mb, anchor_peak * 1024 / mb
  memory = orvane_peak * 1024 / file_bytes
  printf "| peak memory of that page against the file size | %.0f MB | %.0f MB | %.2f× %s | ≤ %d× | %.0f MB |\n",
         orvane_peak * 1024 / mb, file_bytes / mb, memory, (memory <= memory_goal ? "(met)" : "(missed)"),
         memory_goal, orvane_peak * 1024 / mb
}'
