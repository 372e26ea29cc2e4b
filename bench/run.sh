#!/usr/bin/env bash
# Selbrin's benchmark: installs what it needs (bench/packages.txt), builds its screen probe and plays
# the clips with Selbrin and its peers under a private X server. Options go to bench/bench.py:
#   --rounds N        rounds of alternating runs (default 5, 3 with --tuning; or $ROUNDS)
#   --clips a,b       clip ids, --players a,b  player ids (a full run also refreshes bench/README.md)
#   --tuning          compare mpv option sets instead of the players
#   --selbrin-before PATH        a second Selbrin build in the same alternation
#   --selbrin-options N=V,...    the benchmark's Selbrin build again, with these libmpv options
# Run as root, it runs in private mount and network namespaces with its X server at a display
# below 10, as a user's is (mpv uses shared-memory images only there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
while read -r pkg; do
  pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
  [ -n "$pkg" ] || continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/packages.txt"
as_root=()
[ "$(id -u)" = 0 ] || as_root=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
# VLC refuses to run as root, so a root run plays it as this unprivileged user.
if [ "$(id -u)" = 0 ] && ! id selbrin-bench >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin selbrin-bench
fi

mkdir -p "$here/out"
if [ ! -x "$here/out/xprobe" ] || [ "$here/xprobe.c" -nt "$here/out/xprobe" ]; then
  cc -O2 -Wall -Wextra -o "$here/out/xprobe" "$here/xprobe.c" -lX11 -lXtst
fi
# Selbrin is measured in a build of its own, the only one that takes the benchmark's dropped-frame
# script (a user's program never loads scripts named from outside). SELBRIN_BIN overrides it.
if [ -z "${SELBRIN_BIN:-}" ]; then
  BUILD_DIR="$here/out/selbrin-build" BUILD_TYPE=RelWithDebInfo "$here/../tools/setup.sh" \
    -DSELBRIN_BENCH_HOOKS=ON -DSELBRIN_TESTS=OFF
  export SELBRIN_BIN="$here/out/selbrin-build/selbrin"
fi
exec /usr/bin/python3 "$here/bench.py" "$@"
