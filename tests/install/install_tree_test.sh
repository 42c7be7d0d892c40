#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR holds the programs, the desktop
# entry (valid, offering every format read), the icon, the manual pages
# (rendering cleanly) and the licence, and the installed quorvel-cli
# retouches a picture exactly as the built one does.
#   install_tree_test.sh BUILD_DIR SAMPLE_PICTURE VERSION
set -euo pipefail
build=$1 sample=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
prefix=/usr/local
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$root$prefix

failed=0
fail() { echo "FAILED: $*"; failed=1; }

for file in bin/quorvel bin/quorvel-cli share/applications/quorvel.desktop \
    share/icons/hicolor/scalable/apps/quorvel.svg share/man/man1/quorvel.1.gz share/man/man1/quorvel-cli.1.gz \
    share/doc/quorvel/copyright share/doc/quorvel/LICENSE \
    share/quorvel/models/blazeface/face_detection_back_256x256_barracuda.onnx \
    share/quorvel/models/blazeface/face_detection_front_128x128_barracuda.onnx share/quorvel/models/blazeface/LICENSE; do
  [[ -f "$installed/$file" ]] || fail "not installed: $file"
done
for size in 16 24 32 48 64 128 256; do
  icon=$installed/share/icons/hicolor/${size}x${size}/apps/quorvel.png
  [[ -f "$icon" ]] || { fail "no ${size}px icon"; continue; }
  # PNG width and height, big-endian at bytes 16 and 20.
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "$width $height" == "$size $size" ]] || fail "${size}px icon is $width x $height"
done
for program in quorvel quorvel-cli; do
  [[ -x "$installed/bin/$program" ]] || fail "$program is not executable"
done

entry=$installed/share/applications/quorvel.desktop
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'Exec=quorvel %f' "$entry" || fail "Exec line"
grep -qx 'Categories=Graphics;Photography;' "$entry" || fail "Categories line"
for key in 'Name=Quorvel' 'Name\[ja\]=' 'Comment=' 'Comment\[ja\]='; do
  grep -q "^$key" "$entry" || fail "no $key"
done
for type in image/bmp image/jpeg image/png image/tiff image/webp image/heic image/heif image/avif; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "MimeType lacks $type"
done

# The pages quote the window's Japanese texts: read them as a UTF-8 terminal
# would show them, whatever the locale this runs in.
export LC_ALL=C.UTF-8
for page in quorvel quorvel-cli; do
  file=$installed/share/man/man1/$page.1.gz
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$scratch/man-warnings") || fail "man -l $page"
  [[ ! -s "$scratch/man-warnings" ]] || { fail "man -l $page warns:"; cat "$scratch/man-warnings"; }
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
    grep -q "^$heading" <<<"$text" || fail "$page(1) has no $heading"
  done
  grep -q "Quorvel $version" <<<"$text" || fail "$page(1) does not carry version $version"
done
man_cli=$(MANWIDTH=80 man -l "$installed/share/man/man1/quorvel-cli.1.gz" 2>/dev/null)
for option in --shade --whiten --contrast --pupil --whole --scale --eyes --eye --mask-out --quality --drop-location --format \
    --suffix --jobs --shard --skip-existing --follow-links; do
  grep -q -- "$option" <<<"$man_cli" || fail "quorvel-cli(1) does not describe $option"
done

# The installed programs run from their installed place.
"$installed/bin/quorvel-cli" --version | grep -q "^quorvel-cli $version" || fail "installed --version"
"$installed/bin/quorvel-cli" retouch "$sample" "$scratch/installed.png" --shade -150 --whiten 80 ||
  fail "installed quorvel-cli retouch"
"$build/src/cli/quorvel-cli" retouch "$sample" "$scratch/built.png" --shade -150 --whiten 80
cmp -s "$scratch/installed.png" "$scratch/built.png" || fail "installed and built quorvel-cli differ"
# The installed program finds the faces with its own models: no warning, and
# not the dark-spot rendering.
"$installed/bin/quorvel-cli" retouch "$sample" "$scratch/spots.png" --shade -150 --whiten 80 --eyes spots
"$installed/bin/quorvel-cli" retouch "$sample" "$scratch/found.png" --shade -150 --whiten 80 2>"$scratch/found.err"
[[ ! -s "$scratch/found.err" ]] || { fail "installed quorvel-cli warns:"; cat "$scratch/found.err"; }
! cmp -s "$scratch/found.png" "$scratch/spots.png" || fail "installed quorvel-cli found no face in the sample"
exit "$failed"
