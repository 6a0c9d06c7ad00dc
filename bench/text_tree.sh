#!/usr/bin/env bash
# Text-tree benchmark: the text-tree page (orvane-cli render --no-xslt, which streams it as
# the preview does) of generated 100 MB documents, one with namespaces and attributes and a
# plain one, against xmlwf (the expat package's checker) parsing the same file, measured in
# one run; and its peak memory for a 100 MB and a 500 MB document.
# Goals: time <= 1.3 x xmlwf; peak memory <= 64 MB whatever the file's size.
#   bench/text_tree.sh     (ORVANE_BUILD_DIR: build tree, default build/;
#                           ORVANE_BENCH_DIR: where the corpus is kept, default /tmp/orvane-bench)
set -euo pipefail
source "$(dirname "$0")/common.sh"
repeats=5
time_goal=1.3
memory_goal_mb=64
cli="$(cli_program)"

mkdir -p "$bench_dir"
# corpus SIZE_MB KIND: the path of that document, generated once.
corpus() {
  local path="$bench_dir/text-tree-$1-mb$([[ $2 == plain ]] && echo -plain || true).xml"
  if [[ ! -f "$path" ]]; then
    python3 "$root/bench/text_tree_corpus.py" "$path.part" "$1" "$2"
    mv "$path.part" "$path"
  fi
  echo "$path"
}
work="$(mktemp -d "$bench_dir/text-tree-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The page must be the whole text tree, not an error.
check_page() {
  tail -c 4000 "$work/page.html" | grep -q "&lt;/$1&gt;</pre>" ||
    { echo "the page is not the document's text tree" >&2; exit 1; }
}

echo "| what | orvane | anchor | ratio | goal | peak memory |"
echo "|---|---|---|---|---|---|"
for kind in namespaced plain; do
  document="$(corpus 100 "$kind")"
  root_name="$([[ $kind == plain ]] && echo records || echo '{urn:example:orvane:records}records')"
  measure xmlwf "$document" > /dev/null  # warm the cache
  # Orvane and xmlwf take turns; the best time of each counts (other work on the machine
  # only ever adds to a run), and the largest peak.
  for run in $(seq "$repeats"); do
    measure "$cli" render --no-xslt "$document" -o "$work/page.html" > "$work/orvane-$run.figures"
    measure xmlwf "$document" > "$work/xmlwf-$run.figures"
  done
  check_page "$root_name"
  orvane="$(cut -d' ' -f1 "$work"/orvane-*.figures | sort -n | head -1)"
  orvane_peak="$(cut -d' ' -f2 "$work"/orvane-*.figures | sort -n | tail -1)"
  anchor="$(cut -d' ' -f1 "$work"/xmlwf-*.figures | sort -n | head -1)"
  anchor_peak="$(cut -d' ' -f2 "$work"/xmlwf-*.figures | sort -n | tail -1)"
  awk -v kind="$kind" -v orvane="$orvane" -v anchor="$anchor" -v orvane_peak="$orvane_peak" \
      -v anchor_peak="$anchor_peak" -v file_bytes="$(stat -c %s "$document")" \
      -v page_bytes="$(stat -c %s "$work/page.html")" -v repeats="$repeats" -v goal="$time_goal" \
      -v memory_goal="$memory_goal_mb" 'BEGIN {
    mb = 1024 * 1024
    ratio = orvane / anchor
    label = kind == "plain" ? "a plain" : "a namespaced"
    printf "| text-tree page of %s %.0f MB document (page %.0f MB) against xmlwf, best of %d | %.2f s | %.2f s | %.2f× %s | ≤ %.1f× | %.0f MB (xmlwf %.0f MB) |\n",
           label, file_bytes / mb, page_bytes / mb, repeats, orvane, anchor, ratio, (ratio <= goal ? "(met)" : "(missed)"),
           goal, orvane_peak * 1024 / mb, anchor_peak * 1024 / mb
    if (kind == "namespaced") {
      peak = orvane_peak * 1024 / mb
      printf "| peak memory of that page (%.0f MB document) | %.0f MB | — | — | ≤ %d MB %s | %.0f MB |\n",
             file_bytes / mb, peak, memory_goal, (peak <= memory_goal ? "(met)" : "(missed)"), peak
    }
  }'
  rm -f "$work/page.html"
done

# Memory must not grow with the file: one run on a document five times as large.
document="$(corpus 500 namespaced)"
measure "$cli" render --no-xslt "$document" -o "$work/page.html" > "$work/large.figures"
check_page '{urn:example:orvane:records}records'
read -r seconds peak < "$work/large.figures"
awk -v seconds="$seconds" -v peak="$peak" -v file_bytes="$(stat -c %s "$document")" \
    -v page_bytes="$(stat -c %s "$work/page.html")" -v memory_goal="$memory_goal_mb" 'BEGIN {
  mb = 1024 * 1024
  peak_mb = peak * 1024 / mb
  printf "| peak memory of the text-tree page of a %.0f MB document (page %.0f MB, %.1f s) | %.0f MB | — | — | ≤ %d MB %s | %.0f MB |\n",
         file_bytes / mb, page_bytes / mb, seconds, peak_mb, memory_goal, (peak_mb <= memory_goal ? "(met)" : "(missed)"), peak_mb
}'
