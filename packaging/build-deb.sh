#!/usr/bin/env bash
# Builds the Debian package from a release build of its own and prints the package's path.
#   packaging/build-deb.sh [BUILD_DIR]     (default: build-deb beside the sources)
# Needs the build packages of tools/packages.txt and dpkg-dev (dpkg-shlibdeps finds the
# package's library dependencies).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build-deb}
cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSELBRIN_TESTS=OFF -DSELBRIN_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" -j "${JOBS:-6}" >/dev/null
version=$(sed -n 's/^CPACK_PACKAGE_VERSION:.*=//p; s/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$build_dir/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
rm -f "$build_dir"/selbrin_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb="$build_dir/selbrin_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "no package at $deb" >&2; ls "$build_dir"/*.deb >&2 || true; exit 1; }
echo "$deb"
