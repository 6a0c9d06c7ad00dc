#!/usr/bin/env bash
# XSLT benchmark: the preview page (orvane-cli render, as the preview writes it) of a
# generated 20 MB document through its stylesheet, one naming UTF-8 output and one naming
# Shift_JIS (the page is serialized in UTF-8 all the same), against xsltproc applying the same
# stylesheet to the same file, measured in one run. Goal: time <= 1.0 x xsltproc.
#   bench/xslt.sh          (ORVANE_BUILD_DIR: build tree, default build/;
#                           ORVANE_BENCH_DIR: where the corpus is kept, default /tmp/orvane-bench)
set -euo pipefail
source "$(dirname "$0")/common.sh"
size_mb=20
repeats=7
goal=1.0
cli="$(cli_program)"

corpus="$bench_dir/xslt-$size_mb-mb"
if [[ ! -f "$corpus/.complete" ]]; then
  rm -rf "$corpus"
  python3 "$root/bench/xslt_corpus.py" "$corpus" "$size_mb"
  touch "$corpus/.complete"
fi
work="$(mktemp -d "$bench_dir/xslt-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The best time and the largest peak of $repeats runs, Orvane and xsltproc taking turns (the
# best time, because other work on the machine only ever adds to a run):
# "orvane_seconds orvane_peak xsltproc_seconds xsltproc_peak".
compare() {
  local folder="$1"
  local run
  rm -f "$work"/*.figures
  for run in $(seq "$repeats"); do
    measure "$cli" render "$folder/doc.xml" -o "$work/orvane.html" > "$work/orvane-$run.figures"
    measure xsltproc -o "$work/xsltproc.html" "$folder/view.xsl" "$folder/doc.xml" > "$work/xsltproc-$run.figures"
  done
  # The page must have come through the stylesheet, not the text tree.
  grep -q '<h1>申請書一覧</h1>' "$work/orvane.html" || { echo "the page did not take the XSLT route" >&2; exit 1; }
  echo "$(cut -d' ' -f1 "$work"/orvane-*.figures | sort -n | head -1)" \
       "$(cut -d' ' -f2 "$work"/orvane-*.figures | sort -n | tail -1)" \
       "$(cut -d' ' -f1 "$work"/xsltproc-*.figures | sort -n | head -1)" \
       "$(cut -d' ' -f2 "$work"/xsltproc-*.figures | sort -n | tail -1)"
}

measure xsltproc -o "$work/xsltproc.html" "$corpus/utf8/view.xsl" "$corpus/utf8/doc.xml" > /dev/null  # warm the cache
echo "| what | orvane | anchor | ratio | goal | peak memory |"
echo "|---|---|---|---|---|---|"
for variant in utf8 sjis; do
  read -r orvane orvane_peak anchor anchor_peak < <(compare "$corpus/$variant")
  awk -v variant="$variant" -v repeats="$repeats" -v orvane="$orvane" -v anchor="$anchor" -v goal="$goal" -v size="$size_mb" \
      -v orvane_peak="$orvane_peak" -v anchor_peak="$anchor_peak" 'BEGIN {
    ratio = orvane / anchor
    label = variant == "utf8" ? "UTF-8 output" : "Shift_JIS output named, page in UTF-8"
    printf "| XSLT page of a %d MB document (%s) against xsltproc, best of %d | %.2f s | %.2f s | %.2f× %s | ≤ %.2f× | %.0f MB (xsltproc %.0f MB) |\n",
           size, label, repeats, orvane, anchor, ratio, (ratio <= goal ? "(met)" : "(missed)"), goal,
           orvane_peak / 1024, anchor_peak / 1024
  }'
done
