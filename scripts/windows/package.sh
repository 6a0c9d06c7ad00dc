#!/usr/bin/env bash
# Packs the Windows build into a portable folder and ZIP that run on Windows 10/11 with nothing
# installed: dist/orvane-VERSION-win64/ and dist/orvane-VERSION-win64.zip.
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

# The licences of everything bundled: each source package's Debian copyright file (which names
# every licence and holder), and Qt's licence texts.
licence() { cp "$2" "$folder/licenses/$1.txt"; }
for package in qt6-base libxml2 libxslt libzip xz-utils expat bzip2; do
  source_dir="$(ls -d "$work/${package}"_*/ | head -n 1)"
  licence "$package" "$source_dir/debian/copyright"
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

同梱のライブラリー（Qt、libxml2、libxslt、expat、libzip、xz、bzip2、zlib、
Duktape、GCC ランタイム）のライセンスは licenses フォルダーにあります。
EOF
} >"$folder/はじめにお読みください.txt"

# Python's zipfile marks non-ASCII names as UTF-8 (bit 11), which Explorer reads.
(cd "$dist" && python3 -m zipfile -c "$name.zip" "$name")
printf '%s\n' "$dist/$name.zip"
