#!/usr/bin/env bash
# Worker-process figures: the start of a run with one request, each further empty request,
# and a 10 MB page sent back in messages, best of 20 runs each. Under Wine, run the Windows
# build's bench_workers.exe the same way for the Windows figures.
#   bench/workers.sh        (ORVANE_BUILD_DIR: build tree, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${ORVANE_BUILD_DIR:-$root/build}"
driver="$build_dir/bench/bench_workers"
if [[ ! -x "$driver" ]]; then
  cmake --build "$build_dir" --target bench_workers >&2
fi
echo "| what | orvane | anchor | ratio | goal | peak memory |"
echo "|---|---|---|---|---|---|"
"$driver" 20
