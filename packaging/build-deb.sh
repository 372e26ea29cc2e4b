#!/usr/bin/env bash
# Builds the Debian package from a release build of its own and prints the package's path.
#   packaging/build-deb.sh [BUILD_DIR]     (default: build-deb beside the sources)
# JOBS sets the build's parallelism (default: all CPUs). The package's Maintainer and changelog
# signer come from DEBFULLNAME and DEBEMAIL as Debian's own tools take them (DEBEMAIL alone may
# be "Name <address>"), its home page from SELBRIN_HOMEPAGE; without them the placeholders of
# CMakeLists.txt stand.
# Needs the build packages of tools/packages.txt and dpkg-dev (dpkg-buildflags gives Debian's
# compiler and linker flags, dpkg-shlibdeps the package's library dependencies).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build-deb}

# Every value is given or unset each time, so that nothing from an earlier run of the same build
# directory stays in its cache.
placeholders=()
if [ -n "${DEBEMAIL:-}" ]; then
  case $DEBEMAIL in
    *'<'*) contact=$DEBEMAIL ;;
    *) contact="${DEBFULLNAME:-Hastrel} <$DEBEMAIL>" ;;
  esac
  placeholders+=("-DSELBRIN_MAINTAINER=$contact")
else
  placeholders+=(-USELBRIN_MAINTAINER)
fi
if [ -n "${SELBRIN_HOMEPAGE:-}" ]; then
  placeholders+=("-DSELBRIN_HOMEPAGE=$SELBRIN_HOMEPAGE")
else
  placeholders+=(-USELBRIN_HOMEPAGE)
fi
# Debian's flags, with bind-now relocations as well (lintian: hardening-no-bindnow).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSELBRIN_TESTS=OFF -DSELBRIN_SANITIZE=OFF "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "${placeholders[@]}" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" >/dev/null
version=$(sed -n 's/^CPACK_PACKAGE_VERSION:.*=//p; s/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$build_dir/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
rm -f "$build_dir"/selbrin_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb="$build_dir/selbrin_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "no package at $deb" >&2; ls "$build_dir"/*.deb >&2 || true; exit 1; }
echo "$deb"
