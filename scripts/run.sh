#!/usr/bin/env bash
# Installs what is missing, builds Orvane (incrementally) and starts it.
# Arguments go unchanged to the program (the toolkit's own options, such as -platform).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/build/app/orvane" "$@"
