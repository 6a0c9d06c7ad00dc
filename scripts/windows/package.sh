#!/usr/bin/env bash
# Packs the Windows build into a portable folder and ZIP that run on Windows 10/11 with nothing
# installed, dist/orvane-VERSION-win64/ and dist/orvane-VERSION-win64.zip, and the Debian
# source packages its libraries were built from, dist/orvane-VERSION-win64-sources.zip.
#   scripts/windows/package.sh [BUILD_DIR]     (BUILD_DIR defaults to build-windows, made first
#                                                by scripts/windows/build.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build_dir="${1:-$root/build-windows}"
cache="${ORVANE_WINDOWS_CACHE:-$HOME/.cache/orvane-windows}"
prefix="$(cat "$cache/current-prefix")"
work="${prefix/\/prefix-//work-}"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
name="orvane-$version-win64"
dist="$root/dist"
folder="$dist/$name"
objdump=x86_64-w64-mingw32-objdump
# Where the DLLs a program imports come from: the cross prefix, then the compiler's runtime.
dll_dirs=("$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

# The same bytes for the same commit: strip writes this time, not the clock's, into each
# program's and library's header, and the ZIPs carry it as every member's date.
epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)"
export SOURCE_DATE_EPOCH="$epoch"

rm -rf "$folder" "$dist/$name.zip"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/imageformats" "$folder/licenses"

cp "$build_dir/app/orvane.exe" "$build_dir/cli/orvane-cli.exe" "$root/resources/orvane2.ico" "$folder/"
# The platform plugin draws the window, the style gives native widgets, qico reads orvane2.ico.
cp "$prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$prefix/plugins/styles/"*.dll "$folder/styles/"
cp "$prefix/plugins/imageformats/qico.dll" "$folder/imageformats/"

# Copies every DLL the packed programs and plugins import, and what those import in turn;
# system DLLs are found in none of dll_dirs and stay out.
pending=("$folder"/*.exe "$folder"/*/*.dll)
while (( ${#pending[@]} > 0 )); do
  binary="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r dll; do
    [[ -e "$folder/$dll" ]] && continue
    for dir in "${dll_dirs[@]}"; do
      if [[ -f "$dir/$dll" ]]; then
        cp "$dir/$dll" "$folder/"
        pending+=("$folder/$dll")
        break
      fi
    done
  done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done
x86_64-w64-mingw32-strip --strip-unneeded "$folder"/*.exe "$folder"/*.dll "$folder"/*/*.dll

# The source packages the bundled libraries were built from: each unpacked one in the work
# folder (qt6-base_6.4.2+dfsg-10, …), its .dsc in the cache's sources.
built_sources=()
for dir in "$work"/*_*/; do
  [[ -f "$cache/sources/$(basename "$dir").dsc" ]] && built_sources+=("$(basename "$dir")")
done

# The licences of everything bundled: each source package's Debian copyright file (which names
# every licence and holder), and Qt's licence texts.
licence() { cp "$2" "$folder/licenses/$1.txt"; }
for source in "${built_sources[@]}"; do
  licence "${source%%_*}" "$work/$source/debian/copyright"
done
qt_dir="$(ls -d "$work"/qt6-base_*/ | head -n 1)"
for text in "$qt_dir"/LICENSES/*.txt; do
  [[ "$text" == *Commercial* ]] || licence "qt6-base-$(basename "$text" .txt)" "$text"
done
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
licence mingw-w64-winpthreads /usr/share/doc/mingw-w64-x86-64-dev/copyright
# Duktape is compiled into the programs from duktape-dev's source.
licence duktape /usr/share/doc/duktape-dev/copyright

# The exact Debian source packages, with their patches, beside the ZIP: the LGPL-3 Qt and every
# other library is offered in the form it was built from.
sources_folder="$dist/$name-sources"
rm -rf "$sources_folder" "$dist/$name-sources.zip"
mkdir -p "$sources_folder"
# Duktape is compiled from duktape-dev's copy of its source: its source package goes too.
duktape_dsc="$(apt-get source --print-uris --download-only duktape 2>/dev/null \
  | sed -n "s/^'[^']*' \([^ ]*\.dsc\) .*/\1/p")"
if [[ -n "$duktape_dsc" && ! -f "$cache/sources/$duktape_dsc" ]]; then
  (cd "$cache/sources" && apt-get source --download-only -qq duktape >/dev/null)
fi
[[ -n "$duktape_dsc" ]] && built_sources+=("${duktape_dsc%.dsc}")
for source in "${built_sources[@]}"; do
  dsc="$cache/sources/$source.dsc"
  cp "$dsc" "$sources_folder/"
  # The .dsc's Files section names the upstream tarball and the Debian part (patches included).
  sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* //p' "$dsc" | while read -r file; do
    cp "$cache/sources/$file" "$sources_folder/"
  done
done

# Notepad on Windows 10/11 reads UTF-8 with a BOM and CR LF lines whatever the system's locale.
{
  printf '\xef\xbb\xbf'
  sed 's/$/\r/' <<EOF
オルヴァン (Orvane) $version  Windows 64 ビット版

公文書の XML ファイルを、指定された XSL スタイルシートで変換して既定のブラウザーに表示します。

使い方
1. この ZIP ファイルを任意のフォルダーに展開してください（ZIP の中から直接は起動できません）。
2. 展開したフォルダーの orvane.exe をダブルクリックします。
3. フォルダーまたは ZIP ファイルを選び、XML ファイルを読み込み、ファイルを選んでプレビューします。

インストールは不要です。設定やレジストリーには何も書き込みません。
一時ファイルは Windows の一時フォルダーに作られ、終了時に削除されます。
フォルダーごと削除すればアンインストールできます。

コマンドラインからは orvane-cli.exe を使えます（orvane-cli.exe --help で使い方を表示）。

同梱のライブラリー（Qt、libxml2、libxslt、expat、libzip、xz、bzip2、RE2、zlib、
Duktape、GCC ランタイム）のライセンスは licenses フォルダーにあります。
Qt ほか各ライブラリーのビルドに使った Debian のソースパッケージ（パッチを含む）は
$name-sources.zip として同じ場所で配布しています。
EOF
} >"$folder/はじめにお読みください.txt"

# Both ZIPs the same bytes for the same commit: names in sorted order, every date the commit's.
python3 "$here/reproducible_zip.py" "$epoch" "$dist/$name.zip" "$dist" "$name"
python3 "$here/reproducible_zip.py" "$epoch" "$dist/$name-sources.zip" "$dist" "$name-sources"
printf '%s\n' "$dist/$name.zip" "$dist/$name-sources.zip"
