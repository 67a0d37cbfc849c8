#!/usr/bin/env bash
# Builds the Debian package the way a distribution would: dynamically linked with Debian's
# hardening flags, installed under /usr, manual pages and documents compressed, stripped, and
# every file dated SOURCE_DATE_EPOCH, so that two builds give the same bytes.
#   package.sh [OUT_DIR [BUILD_DIR]]    the .deb goes to OUT_DIR (default build-deb/); the
#                                       build to BUILD_DIR (default build-deb/tree)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$(realpath -m "${1:-build-deb}")
package=hexpour-numpour
version=$(sed -n 's/^project(pour VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
release_date=$(sed -n 's/^set(POUR_RELEASE_DATE "\(.*\)").*/\1/p' CMakeLists.txt)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date -u -d "$release_date" +%s)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# No debugging information: the package is stripped, and the build folder's path stays out.
cxxflags=$(echo "$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" | sed 's/\(^\| \)-g\( \|$\)/ /')
ldflags=$(dpkg-buildflags --get LDFLAGS)
arch=$(dpkg --print-architecture)
tree=$(realpath -m "${2:-build-deb/tree}")
cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DPOUR_STATIC=OFF -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_DOCDIR=share/doc/$package \
      -DCMAKE_CXX_FLAGS="$cxxflags -ffile-prefix-map=$tree=. -ffile-prefix-map=$src=." -DCMAKE_EXE_LINKER_FLAGS="$ldflags" > /dev/null
cmake --build "$tree" -j "$(nproc)" > /dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
DESTDIR=$root cmake --install "$tree" > /dev/null
doc=$root/usr/share/doc/$package
# The copyright file holds the license, the Debian changelog the changes.
rm -f "$doc/LICENSE" "$doc/CHANGELOG.md"
install -m 0644 packaging/copyright "$doc/copyright"
gzip -9n < packaging/changelog > "$doc/changelog.gz"
gzip -9n "$doc/README.md"
gzip -9n "$root"/usr/share/man/man1/*.1
install -D -m 0644 packaging/lintian-overrides "$root/usr/share/lintian/overrides/$package"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root"/usr/bin/*
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*

# The libraries' packages, as dpkg-shlibdeps finds them; it reads a control file.
mkdir -p "$stage/debian" "$root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O root/usr/bin/* | sed -n 's/^shlibs:Depends=//p')
maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' packaging/changelog | head -n 1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@MAINTAINER@/$maintainer/" \
    -e "s/@SIZE@/$(du -sk "$root/usr" | cut -f1)/" -e "s/@DEPENDS@/$depends/" packaging/control.in > "$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
deb=$out/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "$deb"
