#!/usr/bin/env bash
# Builds the Debian package of Talvenor with one command:
#   scripts/package.sh            -> dist/talvenor_<version>_<arch>.deb
# A release build in build-package/ (JOBS parallel jobs, default 4) installed
# by `cmake --install --strip` into a staging root, a changelog and a
# copyright file, Depends worked out by dpkg-shlibdeps (also for the libraries
# the program opens on first use, which it does not link), then dpkg-deb and
# lintian. Prints the package's path, its listing and lintian's report.
set -euo pipefail
cd "$(dirname "$0")/.."
HERE=$PWD

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-package}
JOBS=${JOBS:-4}
OUT_DIR=${OUT_DIR:-$HERE/dist}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVENOR_SANITIZE=OFF \
  -DTALVENOR_TESTS=OFF -DTALVENOR_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target Talvenor talvenor_icons

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
ARCH=$(dpkg --print-architecture)
[ -n "$VERSION" ] || { echo "package.sh: no project version in $BUILD_DIR" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/talvenor-package-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# dpkg-shlibdeps reads debian/control and takes debian/<package>/ for the
# package's own tree (its private libraries need no dependency).
PKG=$WORK/debian/talvenor
mkdir -p "$PKG/DEBIAN"
DESTDIR=$PKG cmake --install "$BUILD_DIR" --strip >/dev/null

DOC=$PKG/usr/share/doc/talvenor
mkdir -p "$DOC"
gzip -9n "$PKG/usr/share/man/man1/talvenor.1"
DATE=$(date -R -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)")
cat >"$WORK/changelog" <<CHANGELOG
talvenor ($VERSION) unstable; urgency=medium

  * Package of Talvenor $VERSION, built from its source tree by
    scripts/package.sh.

 -- Talvenor developers <dev@talvenor.example>  $DATE
CHANGELOG
gzip -9n -c "$WORK/changelog" >"$DOC/changelog.gz"
cp packaging/copyright "$DOC/copyright"

# Installed files get the modes Debian expects (the build may leave group
# write on them).
find "$PKG/usr" -type d -exec chmod 0755 {} +
find "$PKG/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$PKG/usr/lib/talvenor/Talvenor"

# The libraries opened on first use (cmake/LazyImports.cmake) are no NEEDED
# entries of ours: a stub that needs them lets dpkg-shlibdeps name them too.
LAZY=$(grep -ho '"lib[^"]*\.so[^"]*"' $(find "$BUILD_DIR" -name '*_lazy_imports.S') | tr -d '"' |
  sort -u)
STUB=$WORK/lazy-stub.so
echo 'void talvenor_lazy_stub(void) {}' >"$WORK/stub.c"
gcc -shared -o "$STUB" "$WORK/stub.c" -Wl,--no-as-needed $(for l in $LAZY; do printf -- '-l:%s ' "$l"; done)

cat >"$WORK/debian/control" <<CONTROL
Source: talvenor
Maintainer: Talvenor developers <dev@talvenor.example>

Package: talvenor
Architecture: $ARCH
CONTROL
ELVES=("$PKG/usr/lib/talvenor/Talvenor")
for lib in "$PKG"/usr/lib/talvenor/*.so; do ELVES+=("$lib"); done
DEPENDS=$(cd "$WORK" && dpkg-shlibdeps -O -l"$PKG/usr/lib/talvenor" -e"$STUB" "${ELVES[@]/#/-e}" 2>"$WORK/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p')
grep -v 'no dependency information found for .*talvenor' "$WORK/shlibdeps.log" >&2 || true
[ -n "$DEPENDS" ] || { echo "package.sh: dpkg-shlibdeps gave no Depends" >&2; exit 1; }
SIZE=$(du -sk --exclude=DEBIAN "$PKG" | cut -f1)

cat >"$PKG/DEBIAN/control" <<CONTROL
Package: talvenor
Version: $VERSION
Architecture: $ARCH
Maintainer: Talvenor developers <dev@talvenor.example>
Installed-Size: $SIZE
Depends: $DEPENDS
Section: education
Priority: optional
Description: live-broadcast classroom for presenters
 Talvenor is the presenter's side of a live-broadcast classroom service.
 A teacher logs in, opens or creates a live room and broadcasts camera,
 screen, picture or media file to the room's viewers over RTMP, chats with
 them, shares documents page by page with drawn marks, runs answer sheets,
 annotates the screen and hands out the room's link and QR code.
CONTROL

mkdir -p "$OUT_DIR"
DEB=$OUT_DIR/talvenor_${VERSION}_${ARCH}.deb
dpkg-deb --root-owner-group --build "$PKG" "$DEB" >/dev/null
echo "package: $DEB ($(du -h "$DEB" | cut -f1), installed $SIZE KiB)"
dpkg-deb --contents "$DEB"
echo "lintian:"
# Errors fail the command; warnings and notes are shown.
lintian --info --display-level '>=info' "$DEB" || { echo "package.sh: lintian reports errors" >&2; exit 1; }
echo "appstreamcli:"
appstreamcli validate --no-net "$PKG/usr/share/metainfo/org.talvenor.talvenor.metainfo.xml"
