#!/usr/bin/env bash
# The Debian package: named quorvel_VERSION_amd64.deb, described, with its
# library dependencies computed from the binaries, and holding the programs,
# the desktop entry, the icons, the manual pages and the licence.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log") || { cat "$scratch/cpack.log"; exit 1; }
package=$scratch/out/quorvel_${version}_amd64.deb
[[ -f "$package" ]] || { echo "no $package:"; ls "$scratch/out"; exit 1; }

failed=0
fail() { echo "FAILED: $*"; failed=1; }
info=$(dpkg-deb --info "$package")
contents=$(dpkg-deb --contents "$package")
echo "$info"
for field in "Package: quorvel" "Version: $version" "Architecture: amd64" "Section: graphics" \
    "Description: quick portrait retouching"; do
  grep -q "^ $field" <<<"$info" || fail "control lacks '$field'"
done
# shlibdeps: the libraries the binaries link, with their minimum versions.
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libpng16-16 libtiff6 \
    libwebp7 libheif1 libopencv-dnn406 libopencv-imgproc406 libopencv-core406; do
  grep -q "$library (>= " <<<"$depends" || fail "Depends lacks $library with a version"
done
grep -q "fonts-ipafont-gothic" <<<"$depends" || fail "Depends lacks a Japanese font"
description_lines=$(awk '/^ Description:/ {on = 1; next} on && /^  / {n++} END {print n + 0}' <<<"$info")
(( description_lines >= 3 )) || fail "no long description"

for file in ./usr/bin/quorvel ./usr/bin/quorvel-cli ./usr/share/applications/quorvel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/quorvel.svg ./usr/share/icons/hicolor/48x48/apps/quorvel.png \
    ./usr/share/man/man1/quorvel.1.gz ./usr/share/man/man1/quorvel-cli.1.gz ./usr/share/doc/quorvel/copyright \
    ./usr/share/quorvel/models/blazeface/face_detection_back_256x256_barracuda.onnx \
    ./usr/share/quorvel/models/blazeface/face_detection_front_128x128_barracuda.onnx \
    ./usr/share/quorvel/models/blazeface/LICENSE; do
  grep -q " $file\$" <<<"$contents" || fail "package lacks $file"
done
# Unpacked into a scratch root, as dpkg would place them.
dpkg-deb -x "$package" "$scratch/root"
desktop-file-validate "$scratch/root/usr/share/applications/quorvel.desktop" || fail "entry does not validate"
man -l "$scratch/root/usr/share/man/man1/quorvel-cli.1.gz" >/dev/null 2>&1 || fail "manual page does not render"
"$scratch/root/usr/bin/quorvel-cli" --version | grep -q "^quorvel-cli $version" || fail "packaged quorvel-cli"
echo "package size: $(stat -c %s "$package") bytes"
exit "$failed"
