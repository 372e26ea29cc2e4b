#!/usr/bin/env bash
# Builds Selbrin if needed and starts it; with no movie named, it plays the bundled sample.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
if [ $# -eq 0 ] && [ -f "$top/resources/sample/sample.mpg" ]; then
  set -- "$top/resources/sample/sample.mpg"
fi
exec "${BUILD_DIR:-$top/build}/selbrin" "$@"
