#!/usr/bin/env bash
# Installs the Debian packages Orvane needs, only those still missing.
#   scripts/install-deps.sh           build dependencies
#   scripts/install-deps.sh --test    build and test dependencies
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev fonts-ipafont-gothic
  libxml2-dev libxslt1-dev libexpat1-dev
  libzip-dev liblzma-dev zlib1g-dev libbz2-dev
  libre2-dev duktape-dev
)
test_packages=(
  xsltproc expat unzip zip
  chromium firefox-esr poppler-utils
  xvfb xauth x11-utils xdotool imagemagick libx11-dev
  clang-14 libclang-rt-14-dev clang-format-14
  hyperfine time jq dpkg-dev
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if (( ${#missing[@]} == 0 )); then
  exit 0
fi

as_root=()
if [[ "$(id -u)" != 0 ]]; then
  as_root=(sudo)
fi
# Waits for another job's package manager instead of failing at once.
apt_get=("${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600)
echo "Installing: ${missing[*]}"
"${apt_get[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
