#!/usr/bin/env bash
# Stylesheet compile benchmark: what giving child:: to the absolute paths that start with a
# Japanese name costs, against reading and compiling the same 5,000-line stylesheet, both in one
# process (bench_stylesheet_compile), best of 20: a form's stylesheet whose paths name Japanese
# elements, one expression in six starting at the root (goal: the rewrite adds under 1 %), and
# the same with five in six, to show what more of them cost.
#   bench/stylesheet_compile.sh   (ORVANE_BUILD_DIR: build tree, default build/)
set -euo pipefail
source "$(dirname "$0")/common.sh"
lines=5000
repeats=20
goal=1.0
driver="$build_dir/bench/bench_stylesheet_compile"
if [[ ! -x "$driver" ]]; then
  cmake --build "$build_dir" --target bench_stylesheet_compile >&2
fi

echo "| what | orvane | anchor | ratio | goal | peak memory |"
echo "|---|---|---|---|---|---|"
for mix in form absolute; do
  read -r rewrite compile < <("$driver" "$lines" "$repeats" "$mix")
  awk -v mix="$mix" -v rewrite="$rewrite" -v compile="$compile" -v lines="$lines" -v repeats="$repeats" -v goal="$goal" 'BEGIN {
    share = 100 * rewrite / compile
    label = mix == "form" ? "one expression in six" : "five expressions in six"
    verdict = mix == "form" ? (share < goal ? " (met)" : " (missed)") : ""
    printf "| expression rewrite of a %d-line stylesheet (%s with a Japanese absolute path) against reading and compiling it, best of %d | %.2f ms | %.2f ms | %.2f %%%s | %s | — |\n",
           lines, label, repeats, rewrite, compile, share, verdict, (mix == "form" ? sprintf("< %.0f %%", goal) : "—")
  }'
done
