#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds and runs every test: the full build, the
# text-tree-only variant (built without libxslt), and the full build again under
# AddressSanitizer and UndefinedBehaviorSanitizer; then every fuzz target for a bounded
# time (ORVANE_FUZZ_SECONDS, default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --test

status=0
passed=0
failed=0
# run_suite NAME BUILD_DIR CTEST_SELECTION [CMAKE_OPTIONS...]
run_suite() {
  local name="$1" build_dir="$2" selection="$3"
  shift 3
  echo "=== $name: build"
  "$root/scripts/build.sh" "$build_dir" "$@"
  echo "=== $name: tests"
  # shellcheck disable=SC2086
  if ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 900 $selection; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
}

echo "=== formatting"
if "$root/scripts/check-format.sh"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

# The limits test (gigabyte inputs) runs once, in the full build.
run_suite "full build" "$root/build" ""
run_suite "text-tree-only build" "$root/build-noxslt" "-LE limits" -DORVANE_WITH_XSLT=OFF
run_suite "sanitizer build (ASan+UBSan)" "$root/build-asan" "-LE limits" -DORVANE_SANITIZE=ON

echo "=== fuzzing (libFuzzer, clang 14)"
if "$root/scripts/fuzz.sh" "${ORVANE_FUZZ_SECONDS:-60}"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

echo "suites: $passed passed, $failed failed"
exit "$status"
