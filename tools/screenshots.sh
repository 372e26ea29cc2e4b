#!/usr/bin/env bash
# Takes the user guide's screenshots (docs/screenshots/*.png) of the real program under a
# private Xvfb: the About box, the main window with its File menu, the Option dialog, the error
# window and a movie playing. Builds first (tools/setup.sh). Another output folder may be named.
#   tools/screenshots.sh [OUTPUT_FOLDER]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" >/dev/null
exec /usr/bin/python3 "$top/tools/screenshots.py" "${BUILD_DIR:-$top/build}/selbrin" "${1:-$top/docs/screenshots}"
