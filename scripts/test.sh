#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the full build, the
# text-tree-only variant (built without libxslt), and the full build again under
# AddressSanitizer and UndefinedBehaviorSanitizer; then every fuzz target for a bounded
# time (ORVANE_FUZZ_SECONDS, default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --test

status=0
# run_suite NAME BUILD_DIR CTEST_SELECTION [CMAKE_OPTIONS...]
run_suite() {
  local name="$1" build_dir="$2" selection="$3"
  shift 3
  echo "=== $name: build"
  "$root/scripts/build.sh" "$build_dir" "$@"
  echo "=== $name: tests"
  # shellcheck disable=SC2086
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 900 $selection || status=1
}

# The limits test (gigabyte inputs) runs once, in the full build.
run_suite "full build" "$root/build" ""
run_suite "text-tree-only build" "$root/build-noxslt" "-LE limits" -DORVANE_WITH_XSLT=OFF
run_suite "sanitizer build (ASan+UBSan)" "$root/build-asan" "-LE limits" -DORVANE_SANITIZE=ON

echo "=== fuzzing (libFuzzer, clang 14)"
"$root/scripts/fuzz.sh" "${ORVANE_FUZZ_SECONDS:-60}" || status=1

exit "$status"
