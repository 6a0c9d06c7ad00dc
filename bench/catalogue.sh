#!/usr/bin/env bash
# Figures for the catalogue: listing a tree of 20,000 official-document XML files (~100 MB)
# against cat reading the same files, stylesheet detection per MB on hostile prologs (the whole
# file is prolog in each shape: detection reads up to the root element's start tag), and the
# peak memory of listing a folder or an archive that holds one document of 1 GiB.
#
#   bench/catalogue.sh [ORVANE_CLI [BENCH_CATALOGUE]]
#
# ORVANE_CLI defaults to $ORVANE_BUILD_DIR/cli/orvane-cli (build tree, default build/); without
# it, the listing is timed with the driver bench_catalogue (the same core calls: walk, sort,
# detection, one line per file), which BENCH_CATALOGUE names or which is looked for in the build
# tree. The trees are written once below $ORVANE_BENCH_DIR/catalogue and reused.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=${ORVANE_BUILD_DIR:-$here/../build}
data=${ORVANE_BENCH_DIR:-/tmp/orvane-bench}/catalogue
cli=${1:-$build_dir/cli/orvane-cli}
driver=${2:-}
if [[ -z $driver ]]; then
    for candidate in "$build_dir"/bench/bench_catalogue; do
        [[ -x $candidate ]] && driver=$candidate && break
    done
fi
[[ -x $driver ]] || { echo "bench_catalogue not found: build the target bench_catalogue" >&2; exit 2; }
if [[ -x $cli ]]; then
    list_with="$cli list"
    list_name="orvane-cli list"
else
    list_with="$driver list"
    list_name="core list driver"
fi
for tool in hyperfine jq python3 /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 2; }
done

mkdir -p "$data"
python3 "$here/catalogue_tree.py" documents "$data/documents"
python3 "$here/catalogue_tree.py" wide "$data/wide"
for size in 1 64; do
    python3 "$here/catalogue_tree.py" hostile "$data/hostile-$size.xml" "$size"
    python3 "$here/catalogue_tree.py" starts "$data/starts-$size.xml" "$size"
    python3 "$here/catalogue_tree.py" shift_jis "$data/shift_jis-$size.xml" "$size"
    python3 "$here/catalogue_tree.py" comment "$data/comment-$size.xml" "$size"
done
# One document of 1 GiB whose prolog is a comment, in a folder beside its stylesheet and in an
# archive of about 1 MB, in UTF-8 and in UTF-16.
for encoding in utf-8 utf-16; do
    mkdir -p "$data/gib-$encoding"
    python3 "$here/catalogue_tree.py" comment "$data/gib-$encoding/big.xml" 1024 "$encoding"
    echo '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"/>' \
        > "$data/gib-$encoding/style.xsl"
    python3 "$here/catalogue_tree.py" zip "$data/gib-$encoding.zip" \
        "$data/gib-$encoding/big.xml" "$data/gib-$encoding/style.xsl"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean seconds of both commands, measured in one hyperfine run with a warm cache.
compare() {
    hyperfine --warmup 3 --runs "$3" --export-json "$work/times.json" "$1" "$2" > /dev/null 2>&1
    jq -r '.results | map(.mean) | @tsv' "$work/times.json"
}

peak_kb() {
    /usr/bin/time -f %M -o "$work/peak" bash -c "$1" > /dev/null 2>&1 || true
    cat "$work/peak"
}

cat_of() {
    echo "find '$1' -type f -name '*.xml' -print0 | xargs -0 cat > /dev/null"
}

# Median of five runs of the driver's own per-MB figure.
per_mb() {
    for _ in 1 2 3 4 5; do "$driver" detect "$1" "$2" | cut -d' ' -f1; done | sort -g | sed -n 3p
}

row() {
    printf '| %s | %s | %s | %s | %s | %s |\n' "$@"
}

ms() { awk -v s="$1" 'BEGIN { printf "%.0f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f×", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }

files=$(find "$data/documents" -name '*.xml' | wc -l)
bytes=$(find "$data/documents" -name '*.xml' -print0 | du -cb --files0-from=- | tail -1 | cut -f1)
echo "Tree: $files XML files, $((bytes / 1000000)) MB, half naming a stylesheet; listing with $list_name."
echo

row what orvane anchor ratio goal "peak memory"
row --- --- --- --- --- ---

read -r list_s cat_s < <(compare "$list_with '$data/documents' > /dev/null" "$(cat_of "$data/documents")" 10)
row "list 20,000 files (~100 MB) vs cat" "$(ms "$list_s")" "$(ms "$cat_s")" "$(ratio "$list_s" "$cat_s")" "≤ 1.5×" \
    "$(mb "$(peak_kb "$list_with '$data/documents'")")"

read -r wide_s wide_cat_s < <(compare "$list_with '$data/wide' > /dev/null" "$(cat_of "$data/wide")" 5)
row "list 100,000 files in one folder vs cat" "$(ms "$wide_s")" "$(ms "$wide_cat_s")" "$(ratio "$wide_s" "$wide_cat_s")" \
    "—" "$(mb "$(peak_kb "$list_with '$data/wide'")")"

for shape in hostile starts shift_jis comment; do
    small=$(per_mb "$data/$shape-1.xml" 64)
    large=$(per_mb "$data/$shape-64.xml" 4)
    case $shape in
        hostile) label="one instruction, href='a' repeated, no \"?\"" ;;
        starts) label="<?xml-stylesheet href='? repeated" ;;
        shift_jis) label="Shift_JIS, one instruction, href='様' repeated, no \"?\"" ;;
        comment) label="a prolog of one comment, then the instruction" ;;
    esac
    row "detect, $label, 1 MB" "$small ms/MB" "—" "—" "—" \
        "$(mb "$(peak_kb "'$driver' detect '$data/$shape-1.xml' 1")")"
    row "detect, $label, 64 MB" "$large ms/MB" "$small ms/MB (1 MB)" "$(ratio "$large" "$small")" "≤ 2×" \
        "$(mb "$(peak_kb "'$driver' detect '$data/$shape-64.xml' 1")")"
done

for encoding in utf-8 utf-16; do
    name=$([[ $encoding == utf-8 ]] && echo UTF-8 || echo UTF-16)
    for source in "$data/gib-$encoding" "$data/gib-$encoding.zip"; do
        what=$([[ $source == *.zip ]] && echo "an archive of $(($(stat -c %s "$source") / 1000)) KB" || echo "a folder")
        /usr/bin/time -f "%e %M" -o "$work/gib" $list_with "$source" > "$work/gib-list" 2> /dev/null || true
        read -r seconds kb < "$work/gib"
        found=$(grep -q 'style.xsl$' "$work/gib-list" && echo "stylesheet found" || echo "stylesheet NOT found")
        row "list $what holding one 1 GiB XML ($name) whose prolog is one comment" \
            "$seconds s, $found" "—" "—" "≤ 64 MB" "$(mb "$kb")"
    done
done
