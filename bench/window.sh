#!/usr/bin/env bash
# Window benchmark, on the offscreen platform: what the worker process costs the window's
# steps (a 10 KB document's preview, a small archive's extraction, a small folder's load)
# over the same step run in-process, medians of 15 runs each (goal: at most 50 ms more);
# the peak memory of the window's preview of a 100 MB document against orvane-cli render's
# (goal: at most 1.1 times); the longest time the event loop goes without serving a 1 ms timer
# while the window extracts an archive of 150,000 small members and loads 20,000 and 100,000
# documents, list filled and laid out (goal: under 100 ms); and start-up to the first painted window against a bare Qt
# window with the same widgets, with and without the theme's style sheets (goal: at most
# 1.3 times the bare window), medians of interleaved runs.
#   bench/window.sh     (ORVANE_BUILD_DIR: build tree, default build/;
#                        ORVANE_BENCH_DIR: where the corpus is kept, default /tmp/orvane-bench)
set -euo pipefail
source "$(dirname "$0")/common.sh"
cli="$(cli_program)"
driver="$build_dir/bench/bench_window"
[[ -x "$driver" ]] || cmake --build "$build_dir" --target bench_window >&2
for tool in hyperfine jq zip; do
  command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d "$bench_dir/window-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

# The small inputs: a 10 KB document, a folder of 20 small documents, the same as an archive.
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
lines = "".join(f"<line n=\"{i}\">日本語の本文 {i}</line>\n" for i in range(250))
with open(os.path.join(work, "doc.xml"), "w", encoding="utf-8") as f:
    f.write("<?xml version=\"1.0\"?>\n<doc>\n" + lines[: 10000 - 40] + "</doc>\n")
os.makedirs(os.path.join(work, "folder"))
for i in range(20):
    with open(os.path.join(work, "folder", f"doc{i:02}.xml"), "w", encoding="utf-8") as f:
        f.write(f"<?xml version=\"1.0\"?>\n<doc n=\"{i}\"/>\n")
PY
(cd "$work/folder" && zip -q -X "$work/small.zip" ./*.xml)
# The 100 MB document of the text-tree benchmark.
document="$bench_dir/text-tree-100-mb.xml"
if [[ ! -f "$document" ]]; then
  python3 "$root/bench/text_tree_corpus.py" "$document.part" 100 namespaced
  mv "$document.part" "$document"
fi

# The large inputs: an archive of 150,000 small members, kept, and the catalogue benchmark's
# trees of 20,000 documents and of 100,000 in one folder.
many="$bench_dir/window/members-150000.zip"
if [[ ! -f $many ]]; then
  mkdir -p "$bench_dir/window"
  python3 - "$many" <<'PY'
import os, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as archive:
    for index in range(150000):
        archive.writestr(f"notices/{index // 1000:03d}/doc{index:06d}.xml", b'<?xml version="1.0"?>\n<doc/>\n')
os.replace(path + ".part", path)
PY
fi
python3 "$root/bench/catalogue_tree.py" documents "$bench_dir/catalogue/documents"
python3 "$root/bench/catalogue_tree.py" wide "$bench_dir/catalogue/wide"

echo "| what | orvane | anchor | ratio | goal | peak memory |"
echo "|---|---|---|---|---|---|"
for step in "preview doc.xml|preview of a 10 KB document" "extract small.zip|extraction of a 20-member archive" \
            "load folder|load of a folder of 20 documents"; do
  read -r kind input <<< "${step%%|*}"
  read -r in_process worker < <("$driver" worker-cost "$kind" "$work/$input" 2> "$work/log")
  awk -v what="${step#*|}" -v local="$in_process" -v worker="$worker" 'BEGIN {
    extra = worker - local
    printf "| window: %s in the worker against in-process, median of 15 | %.1f ms | %.1f ms | +%.1f ms %s | ≤ +50 ms | — |\n",
           what, worker, local, extra, (extra <= 50 ? "(met)" : "(missed)")
  }'
done

for step in "extract $many|extraction of an archive of 150,000 small members" \
            "load $bench_dir/catalogue/documents|load of 20,000 documents" \
            "load $bench_dir/catalogue/wide|load of 100,000 documents in one folder"; do
  read -r kind input <<< "${step%%|*}"
  read -r gap step_ms < <("$driver" longest-gap "$kind" "$input" 2> "$work/log")
  awk -v what="${step#*|}" -v gap="$gap" -v step_ms="$step_ms" 'BEGIN {
    printf "| window: longest gap of the event loop in the %s (the step %.1f s) | %.0f ms | — | — | < 100 ms %s | — |\n",
           what, step_ms / 1000, gap, (gap < 100 ? "(met)" : "(missed)")
  }'
done

read -r window_peak worker_peak < <("$driver" preview-memory "$document" 2> "$work/log")
read -r _ cli_peak < <(measure "$cli" render "$document" -o "$work/page.html")
awk -v window="$window_peak" -v worker="$worker_peak" -v cli="$cli_peak" -v bytes="$(stat -c %s "$document")" 'BEGIN {
  mb = 1024; ratio = worker / cli
  printf "| window: preview of a %.0f MB document, peak of the worker against orvane-cli render | %.0f MB | %.0f MB | %.2f× %s | ≤ 1.1× | window %.0f MB, worker %.0f MB |\n",
         bytes / 1048576, worker / mb, cli / mb, ratio, (ratio <= 1.1 ? "(met)" : "(missed)"), window / mb, worker / mb
}'

hyperfine -N --warmup 5 --runs 40 --export-json "$work/startup.json" \
  "$driver startup orvane" "$driver startup bare" "$driver startup bare-styled" > /dev/null 2>&1
jq -r '.results | map(.median * 1000) | @tsv' "$work/startup.json" | awk -F'\t' '{
  ratio = $1 / $2
  printf "| window: start-up to the first painted window against a bare Qt window with the same widgets, median of 40 | %.1f ms | %.1f ms | %.2f× %s | ≤ 1.3× | — |\n",
         $1, $2, ratio, (ratio <= 1.3 ? "(met)" : "(missed)")
  printf "| window: the same against the bare window with the theme style sheets | %.1f ms | %.1f ms | %.2f× | — | — |\n",
         $1, $3, $1 / $3
}'
