#!/usr/bin/env bash
# PDF export benchmark: 300 one-page notices exported with --pdf at --jobs 16 and --jobs 2,
# each worker keeping its browser and printing over the DevTools pipe, against a browser run
# per document (the same Chromium behind a wrapper that refuses the pipe, which orvane-cli
# answers with a run per document), in one run. Prints wall time and CPU-seconds per document
# (user and system time of orvane-cli, its workers and every browser process they reaped).
# Goals: at least 4x fewer CPU-seconds per document, and at least 2x less wall time at --jobs 2.
#   bench/export_pdf.sh    (ORVANE_BUILD_DIR, ORVANE_BENCH_DIR as for every benchmark;
#                           ORVANE_BROWSER: the browser, default chromium on PATH)
set -euo pipefail
source "$(dirname "$0")/common.sh"
documents=300
cli="$(cli_program)"
browser="${ORVANE_BROWSER:-$(command -v chromium || true)}"
if [[ -z "$browser" ]]; then
  echo "| export --pdf: no chromium to print with | | | | | |"
  exit 0
fi

source_tree="$bench_dir/export-pdf-source-$documents"
if [[ ! -f "$source_tree/.complete" ]]; then
  rm -rf "$source_tree"
  python3 "$root/bench/export_tree.py" "$source_tree" "$documents" --one-page
  touch "$source_tree/.complete"
fi
work="$(mktemp -d "$bench_dir/export-pdf-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cat > "$work/without-pipe.sh" <<WRAPPER
#!/bin/sh
for argument in "\$@"; do [ "\$argument" = --remote-debugging-pipe ] && exit 1; done
exec "$browser" "\$@"
WRAPPER
chmod +x "$work/without-pipe.sh"

# One export with the given browser and jobs; prints "wall_seconds cpu_seconds peak_kilobytes".
export_once() {
  local browser="$1" jobs="$2" out="$work/out"
  rm -rf "$out"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
    "$cli" export "$source_tree" "$out" --pdf --browser "$browser" --jobs "$jobs" 2> "$work/log" \
    || { cat "$work/log" >&2; exit 1; }
  local pdfs
  pdfs="$(find "$out" -name '*.pdf' | wc -l)"
  [[ "$pdfs" == "$documents" ]] || { echo "only $pdfs PDFs of $documents" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

for jobs in 16 2; do
  read -r kept_wall kept_cpu kept_peak < <(export_once "$browser" "$jobs")
  read -r own_wall own_cpu own_peak < <(export_once "$work/without-pipe.sh" "$jobs")
  awk -v jobs="$jobs" -v documents="$documents" -v kept_wall="$kept_wall" -v own_wall="$own_wall" \
      -v kept_cpu="$kept_cpu" -v own_cpu="$own_cpu" -v kept_peak="$kept_peak" -v own_peak="$own_peak" 'BEGIN {
    cpu_ratio = (kept_cpu / documents) / (own_cpu / documents)
    wall_ratio = kept_wall / own_wall
    printf "| export --pdf %d one-page notices, --jobs %d: CPU-seconds per document, kept browsers against a browser run per document | %.3f s | %.3f s | %.2f× %s | ≤ 0.25× | %.0f MB (a run each %.0f MB), largest process |\n",
           documents, jobs, kept_cpu / documents, own_cpu / documents, cpu_ratio,
           (cpu_ratio <= 0.25 ? "(met)" : "(missed)"), kept_peak / 1024, own_peak / 1024
    goal = jobs == 2 ? "≤ 0.5×" : "—"
    met = jobs == 2 ? (wall_ratio <= 0.5 ? " (met)" : " (missed)") : ""
    printf "| export --pdf %d one-page notices, --jobs %d: wall time, kept browsers against a browser run per document | %.1f s | %.1f s | %.2f×%s | %s | — |\n",
           documents, jobs, kept_wall, own_wall, wall_ratio, met, goal
  }'
done
