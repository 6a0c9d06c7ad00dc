# Shared by the benchmark scripts that time orvane-cli with /usr/bin/time; sourced, not run.
# Sets root, build_dir (ORVANE_BUILD_DIR, default build/) and bench_dir (ORVANE_BENCH_DIR,
# default /tmp/orvane-bench).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVANE_BUILD_DIR:-$root/build}"
bench_dir="${ORVANE_BENCH_DIR:-/tmp/orvane-bench}"

# orvane-cli of the build tree, built first if it is missing.
cli_program() {
  local program="$build_dir/cli/orvane-cli"
  if [[ ! -x "$program" ]]; then
    cmake --build "$build_dir" --target orvane-cli >&2
  fi
  echo "$program"
}

# One run of a command; prints "seconds peak_kilobytes" (peak: the maximum resident set
# size). Needs $work, the run's scratch folder.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" 2> "$work/log" || { cat "$work/log" >&2; exit 1; }
  cat "$work/time"
}
