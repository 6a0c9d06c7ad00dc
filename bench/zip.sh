#!/usr/bin/env bash
# Figures for ZIP extraction: a generated 200 MB archive of 5,000 deflate members, and one
# deflate member of about 1 MB that inflates to 1 GiB, each extracted into an empty
# directory against `unzip -q`, both measured in the same run with a warm cache; and a
# download wrapping 2,000 per-notice archives against the same files in one archive.
#
#   bench/zip.sh [EXTRACTOR]
#
# EXTRACTOR is a program taking ARCHIVE DIR; by default `orvane-cli extract` when
# $ORVANE_BUILD_DIR/cli/orvane-cli exists, otherwise the driver bench_zip_extract (the
# same core call the window makes) from the usual build folders. The archives are made
# once below $ORVANE_BENCH_DIR/zip (default /tmp/orvane-bench/zip) and reused.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${ORVANE_BUILD_DIR:-$here/../build}
data=${ORVANE_BENCH_DIR:-/tmp/orvane-bench}/zip
extractor=${1:-}
if [[ -z $extractor ]]; then
    if [[ -x $build/cli/orvane-cli ]] && "$build/cli/orvane-cli" extract --help > /dev/null 2>&1; then
        extractor="$build/cli/orvane-cli extract"
    else
        for candidate in "$build/bench/bench_zip_extract" "$here/../build-sources/bench/bench_zip_extract"; do
            [[ -x $candidate ]] && extractor=$candidate && break
        done
    fi
fi
[[ -n $extractor ]] || { echo "bench_zip_extract not found: build the target bench_zip_extract" >&2; exit 2; }
for tool in hyperfine jq zip unzip base64 split /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 2; }
done

mkdir -p "$data"
many=$data/many-deflate.zip
bomb=$data/one-gib-member.zip
if [[ ! -f $many ]]; then
    # 5,000 files of 54 KB of base64 text: each deflates to about 41 KB.
    rm -rf "$data/many" && mkdir -p "$data/many"
    head -c 200000000 /dev/urandom | base64 -w 76 > "$data/many.txt"
    split -n 5000 -d -a 4 "$data/many.txt" "$data/many/member_"
    rm "$data/many.txt"
    (cd "$data/many" && zip -q -X -r "$many.part" .) && mv "$many.part" "$many"
    rm -rf "$data/many"
fi
if [[ ! -f $bomb ]]; then
    rm -rf "$data/bomb" && mkdir -p "$data/bomb"
    head -c 1073741824 /dev/zero > "$data/bomb/zeros.bin"
    (cd "$data/bomb" && zip -q -X "$bomb.part" zeros.bin) && mv "$bomb.part" "$bomb"
    rm -rf "$data/bomb"
fi

wrapped=$data/wrapped-notices.zip
flat=$data/flat-notices.zip
if [[ ! -f $wrapped ]]; then
    # Each notice with its stylesheet, in an archive of its own or in a folder of its own.
    python3 - "$wrapped.part" "$flat.part" <<'PY'
import io, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as wrapped, \
        zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as flat:
    for i in range(2000):
        files = {f"n{i}.xml": f'<?xml-stylesheet type="text/xsl" href="n{i}.xsl"?><n>{"x" * 2000}</n>',
                 f"n{i}.xsl": '<xsl:stylesheet version="1.0"/>'}
        inner = io.BytesIO()
        with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as notice:
            for name, text in files.items():
                notice.writestr(name, text)
                flat.writestr(f"notice{i}/{name}", text)
        wrapped.writestr(f"notice{i}.zip", inner.getvalue())
PY
    mv "$wrapped.part" "$wrapped" && mv "$flat.part" "$flat"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean seconds of both commands, each run into an emptied directory, in one hyperfine run.
compare() {
    hyperfine --warmup 1 --runs "$3" --prepare "rm -rf '$work/out' && mkdir '$work/out'" \
        --export-json "$work/times.json" "$1" "$2" > /dev/null 2>&1
    jq -r '.results | map(.mean) | @tsv' "$work/times.json"
}

peak_kb() {
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -f %M -o "$work/peak" bash -c "$1" > /dev/null 2>&1
    cat "$work/peak"
}

row() { printf '| %s | %s | %s | %s | %s | %s |\n' "$@"; }
secs() { awk -v s="$1" 'BEGIN { printf "%.2f s", s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f×", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }

members=$(unzip -Z1 "$many" | wc -l)
methods=$(unzip -v "$many" | awk 'NR > 3 && $2 ~ /^(Defl|Stored)/ { print $2 }' | sort | uniq -c | awk '{ print $1 " " $2 }' | paste -sd,)
echo "Archive: $members members ($methods), $(( $(stat -c %s "$many") / 1000000 )) MB; extractor: $extractor."
echo

row what orvane anchor ratio goal "peak memory"
row --- --- --- --- --- ---

ours="$extractor '$many' '$work/out'"
theirs="unzip -q '$many' -d '$work/out'"
read -r ours_s theirs_s < <(compare "$ours" "$theirs" 5)
row "extract 200 MB archive, 5,000 deflate members, vs unzip -q" "$(secs "$ours_s")" \
    "$(secs "$theirs_s")" "$(ratio "$ours_s" "$theirs_s")" "≤ 1.2×" \
    "$(mb "$(peak_kb "$ours")") (unzip $(mb "$(peak_kb "$theirs")"))"

ours="$extractor '$bomb' '$work/out'"
theirs="unzip -q '$bomb' -d '$work/out'"
read -r ours_s theirs_s < <(compare "$ours" "$theirs" 3)
row "extract one deflate member, $(( $(stat -c %s "$bomb") / 1000000 )) MB → 1 GiB, vs unzip -q" \
    "$(secs "$ours_s")" "$(secs "$theirs_s")" "$(ratio "$ours_s" "$theirs_s")" "memory ≪ 1 GiB" \
    "$(mb "$(peak_kb "$ours")") (unzip $(mb "$(peak_kb "$theirs")"))"

ours="$extractor '$wrapped' '$work/out'"
theirs="$extractor '$flat' '$work/out'"
read -r ours_s theirs_s < <(compare "$ours" "$theirs" 5)
row "extract 2,000 per-notice archives wrapped in one, vs their files in one archive" \
    "$(secs "$ours_s")" "$(secs "$theirs_s")" "$(ratio "$ours_s" "$theirs_s")" "—" \
    "$(mb "$(peak_kb "$ours")") (flat $(mb "$(peak_kb "$theirs")"))"
