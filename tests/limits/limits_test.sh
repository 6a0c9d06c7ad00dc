#!/usr/bin/env bash
# Inputs at the limits: each works, or ends in the documented message, never in a crash, a
# hang or a file written elsewhere. Prints time and peak memory of each case.
#   limits_test.sh ORVANE_CLI WORK_DIR
set -euo pipefail
cli="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work"
export TMPDIR="$work/tmp"
rm -rf "$TMPDIR" "$work/out"
mkdir -p "$TMPDIR" "$work/out"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs a command under /usr/bin/time; sets $code, prints seconds and peak memory.
measure() {
  local name="$1"
  shift
  code=0
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/stdout" 2> "$work/stderr" || code=$?
  read -r seconds kib < "$work/time"
  echo "$name: exit $code, ${seconds}s, peak $((kib / 1024)) MiB"
  if (( code >= 128 )) || grep -q -e 'AddressSanitizer' -e 'runtime error' "$work/stderr"; then
    fail "$name crashed"; cat "$work/stderr"
  fi
}

for input in bomb big_xml many_files deep_tree odd_names; do
  python3 "$here/make_inputs.py" "$work/inputs" "$input"
done
inputs="$work/inputs"

# A member inflating from about 1 MB to 1 GiB is extracted in bounded memory.
measure "1 GiB member" "$cli" extract "$inputs/bomb.zip" "$work/out/bomb"
[[ $code == 0 ]] || fail "bomb extraction: $(cat "$work/stderr")"
[[ "$(stat -c %s "$work/out/bomb/zeros.bin" 2>/dev/null)" == 1073741824 ]] || fail "bomb member size"
(( kib < 262144 )) || fail "bomb extraction used $((kib / 1024)) MiB"
rm -rf "$work/out/bomb"

# A 500 MB document becomes a text-tree page.
measure "500 MB document" "$cli" render "$inputs/big.xml" -o "$work/out/big.html"
[[ $code == 0 ]] || fail "render of the big document"
grep -q '&lt;/records&gt;</pre>' "$work/out/big.html" || fail "big page is not a complete text tree"
rm -f "$work/out/big.html"

# 100,000 files in one folder are all listed.
measure "100,000 files" "$cli" list "$inputs/many"
[[ $code == 0 && "$(wc -l < "$work/stdout")" == 100000 ]] || fail "listing of 100,000 files"

# A tree 200 levels deep is walked to the bottom.
measure "200 levels deep" "$cli" list "$inputs/deep"
[[ $code == 0 ]] && grep -q bottom.xml "$work/stdout" || fail "deep tree"

# Names with every odd character Linux allows.
measure "odd file names" "$cli" list --json "$inputs/odd"
[[ $code == 0 ]] || fail "odd names listing"
python3 -c 'import json,sys; assert len(json.load(open(sys.argv[1]))) == 8' "$work/stdout" || fail "odd names: not 8 JSON entries"
while IFS= read -r -d '' file; do
  measure "render $(printf %q "$(basename "$file")")" "$cli" render "$file" -o "$work/out/odd.html"
  [[ $code == 0 ]] && grep -q '&lt;doc&gt;ok&lt;/doc&gt;' "$work/out/odd.html" || fail "render of an odd name"
done < <(find "$inputs/odd" -type f -print0)

# Nothing was left in, or written to, the temporary directory.
[[ -z "$(ls -A "$TMPDIR")" ]] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"

rm -rf "$work/out"
if (( failures > 0 )); then exit 1; fi
echo "PASS: limits hold"
