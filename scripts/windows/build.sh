#!/usr/bin/env bash
# Cross-builds Orvane for Windows x64 on Debian 12.
#   scripts/windows/build.sh [--prefix-only | --prefix-ready] [BUILD_DIR]
#                                               (BUILD_DIR defaults to build-windows)
# Qt base and the libraries are built from Debian's source packages into a prefix under
# ORVANE_WINDOWS_CACHE (default ~/.cache/orvane-windows), one prefix per set of source versions,
# reused while those versions stay the same. --prefix-only stops once the prefix is complete;
# --prefix-ready only tells (exit status 0) whether the prefix for today's versions is complete.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
prefix_only=false
prefix_ready=false
case "${1:-}" in
  --prefix-only) prefix_only=true; shift ;;
  --prefix-ready) prefix_ready=true; shift ;;
esac
build_dir="$root/build-windows"
if (( $# > 0 )); then
  build_dir="$1"
  shift
fi
cache="${ORVANE_WINDOWS_CACHE:-$HOME/.cache/orvane-windows}"
qt_jobs="${ORVANE_WINDOWS_QT_JOBS:-10}"
jobs="${ORVANE_WINDOWS_JOBS:-6}"
toolchain="$here/mingw-x86_64.cmake"

as_root=()
if [[ "$(id -u)" != 0 ]]; then
  as_root=(sudo)
fi
# Waits for another job's package manager instead of failing at once.
apt_get=("${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600)

log() { printf 'windows build: %s\n' "$*"; }

install_packages() {
  local wanted=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    libz-mingw-w64-dev ninja-build wine64 dpkg-dev cmake qt6-base-dev qt6-base-dev-tools
    pkg-config xz-utils unicode-data python3 perl make duktape-dev
  )
  local missing=() package
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if (( ${#missing[@]} > 0 )); then
    log "installing ${missing[*]}"
    "${apt_get[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# apt-get source needs deb-src entries for the suites the deb entries already name.
enable_source_packages() {
  local sources=/etc/apt/sources.list.d/debian.sources
  local with_src=/etc/apt/sources.list.d/orvane-deb-src.sources
  if apt-get source --print-uris --download-only libzip >/dev/null 2>&1; then
    return
  fi
  if [[ -f "$sources" ]]; then
    sed 's/^Types: deb$/Types: deb-src/' "$sources" | "${as_root[@]}" tee "$with_src" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      | "${as_root[@]}" tee /etc/apt/sources.list.d/orvane-deb-src.list >/dev/null
  fi
  "${apt_get[@]}" update -qq
}

# expat and zlib are not in the security suite's source pool; expat comes from the release itself
# and zlib ready-made from libz-mingw-w64-dev.
source_packages=(qt6-base libxml2 libxslt libzip xz-utils expat/bookworm bzip2 re2)

# The .dsc names carry every version, so they key the prefix.
source_versions() {
  local package
  for package in "${source_packages[@]}"; do
    apt-get source --print-uris --download-only "$package" 2>/dev/null \
      | sed -n "s/^'[^']*' \([^ ]*\.dsc\) .*/\1/p"
  done
}

fetch_sources() {
  mkdir -p "$cache/sources"
  local dsc package
  for package in "${source_packages[@]}"; do
    dsc="$(apt-get source --print-uris --download-only "$package" 2>/dev/null \
      | sed -n "s/^'[^']*' \([^ ]*\.dsc\) .*/\1/p")"
    if [[ ! -f "$cache/sources/$dsc" ]]; then
      log "fetching $package"
      (cd "$cache/sources" && apt-get source --download-only -qq "$package")
    fi
  done
}

# Unpacks a source package with its Debian patches applied (they carry the security fixes).
unpack() {
  local name="$1" dsc
  dsc="$(cd "$cache/sources" && ls "${name}"_*.dsc | head -n 1)"
  local dir="$work/${dsc%.dsc}"
  if [[ ! -d "$dir" ]]; then
    dpkg-source --no-check -x "$cache/sources/$dsc" "$dir" >"$work/${dsc%.dsc}.unpack.log" 2>&1 \
      || { cat "$work/${dsc%.dsc}.unpack.log" >&2; return 1; }
  fi
  printf '%s\n' "$dir"
}

# cross_cmake NAME SOURCE_PACKAGE [CMAKE_OPTIONS...]
cross_cmake() {
  local name="$1" package="$2" source_dir
  shift 2
  if [[ -f "$prefix/.built-$name" ]]; then
    return
  fi
  log "building $name"
  source_dir="$(unpack "$package")"
  # expat's tarball keeps its CMake project one level down.
  if [[ ! -f "$source_dir/CMakeLists.txt" && -f "$source_dir/$name/CMakeLists.txt" ]]; then
    source_dir="$source_dir/$name"
  fi
  rm -rf "$work/build-$name"
  cmake -S "$source_dir" -B "$work/build-$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVANE_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@" >"$work/$name.configure.log" 2>&1 \
    || { tail -n 40 "$work/$name.configure.log" >&2; return 1; }
  cmake --build "$work/build-$name" --parallel "${build_jobs:-$jobs}" >"$work/$name.build.log" 2>&1 \
    || { tail -n 60 "$work/$name.build.log" >&2; return 1; }
  cmake --install "$work/build-$name" >"$work/$name.install.log" 2>&1
  touch "$prefix/.built-$name"
}

# bzip2 has no CMake build: its library is a handful of C files.
build_bzip2() {
  if [[ -f "$prefix/.built-bzip2" ]]; then
    return
  fi
  log "building bzip2"
  local dir
  dir="$(unpack bzip2)" || return 1
  local objects=() file
  mkdir -p "$work/build-bzip2" "$prefix/bin" "$prefix/lib" "$prefix/include"
  for file in blocksort huffman crctable randtable compress decompress bzlib; do
    x86_64-w64-mingw32-gcc-posix -O2 -DNDEBUG -c "$dir/$file.c" -o "$work/build-bzip2/$file.o"
    objects+=("$work/build-bzip2/$file.o")
  done
  x86_64-w64-mingw32-gcc-posix -shared -o "$prefix/bin/libbz2-1.dll" "${objects[@]}" \
    -Wl,--out-implib,"$prefix/lib/libbz2.dll.a"
  cp "$dir/bzlib.h" "$prefix/include/"
  touch "$prefix/.built-bzip2"
}

build_prefix() {
  build_bzip2
  cross_cmake xz xz-utils -DBUILD_SHARED_LIBS=ON
  # Debian's security fixes test "XML_DTD == 1", which expat's CMake header defines empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$(unpack expat)/expat/expat_config.h.cmake"
  cross_cmake expat expat \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_DOCS=OFF
  # Without iconv libxml2 knows only UTF-8, UTF-16, ISO-8859-1 and ASCII; the program registers
  # handlers for the Japanese encodings through the system code pages.
  cross_cmake libxml2 libxml2 \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF
  cross_cmake libxslt libxslt \
    -DLIBXSLT_WITH_PYTHON=OFF -DLIBXSLT_WITH_TESTS=OFF -DLIBXSLT_WITH_PROGRAMS=OFF -DLIBXSLT_WITH_CRYPTO=OFF
  cross_cmake libzip libzip \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_ZSTD=OFF -DENABLE_BZIP2=ON -DENABLE_LZMA=ON \
    -DBZIP2_LIBRARY="$prefix/lib/libbz2.dll.a" -DBZIP2_INCLUDE_DIR="$prefix/include" \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  # Debian's tarball leaves out RE2's generated tables; its own build makes them from the
  # Unicode data package, as here.
  local re2_dir
  re2_dir="$(unpack re2)"
  make -C "$re2_dir" -s REBUILD_TABLES=1 \
    re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc >/dev/null
  cross_cmake re2 re2 -DRE2_BUILD_TESTING=OFF -DBUILD_SHARED_LIBS=ON
  # RE2's CMake build installs no pkg-config file; Debian's own build writes one like this.
  local re2_version
  re2_version="$(cd "$cache/sources" && ls re2_*.dsc | sed -n 's/^re2_\([0-9]*\).*/\1/p')"
  printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' 'Name: re2' \
    'Description: RE2 is a fast, safe, thread-friendly regular expression engine.' \
    "Version: $re2_version" 'Cflags: -I${includedir}' 'Libs: -L${libdir} -lre2' \
    >"$prefix/lib/pkgconfig/re2.pc"
  # Debian's own Qt of the same version supplies the host tools (moc, rcc, uic). Debian's tarball has
  # no wintab.h, hence no tablet events; the Windows platform plugin needs OpenGL (dynamic) left on.
  build_jobs="$qt_jobs" cross_cmake qtbase qt6-base \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_tabletevent=OFF
  touch "$prefix/.complete"
}

if $prefix_ready; then
  key="$(source_versions | sort | sha256sum | cut -c1-12)"
  [[ -f "$cache/prefix-$key/.complete" ]]
  exit
fi
install_packages
enable_source_packages
key="$(source_versions | sort | sha256sum | cut -c1-12)"
prefix="$cache/prefix-$key"
work="$cache/work-$key"
if [[ ! -f "$prefix/.complete" ]]; then
  fetch_sources
  mkdir -p "$prefix" "$work"
  source_versions | sort >"$prefix/VERSIONS"
  build_prefix
  # The build trees (Qt's takes 2 GB) are not needed again; the unpacked sources keep the
  # licence texts that package.sh bundles.
  rm -rf "$work"/build-*
  log "prefix ready: $prefix"
fi
printf '%s\n' "$prefix" >"$cache/current-prefix"
if $prefix_only; then
  exit 0
fi

export ORVANE_WINDOWS_PREFIX="$prefix"
# A build tree made against another prefix (other source versions) starts afresh.
if [[ -f "$build_dir/CMakeCache.txt" ]] &&
   ! grep -qxF "ORVANE_WINDOWS_PREFIX:UNINITIALIZED=$prefix" "$build_dir/CMakeCache.txt"; then
  rm -rf "$build_dir"
fi
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  mkdir -p "$build_dir"
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$build_dir/configure.log" 2>&1 \
    || { cat "$build_dir/configure.log"; exit 1; }
fi
cmake --build "$build_dir" --parallel "$jobs"
