#!/usr/bin/env bash
# Installs the Debian packages Quorvel needs to build, test and run, only
# those that are missing. Run as root (or with sudo available).
#   scripts/install-deps.sh            build, tests and the window
#   scripts/install-deps.sh screenshot also what the screenshot script needs
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev            # libFuzzer and the sanitizers
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev                        # Qt 6 Widgets, offscreen platform, Qt Test
  libjpeg-dev libpng-dev libtiff-dev  # JPEG (libjpeg-turbo), PNG, TIFF
  libwebp-dev libheif-dev libde265-dev  # WebP, HEIC and AVIF (libde265: HEIC decoded on every core)
  zlib1g-dev libjpeg-turbo-progs      # the photo tests build PNG files and compare with djpeg
  libcli11-dev                        # quorvel-cli command lines (header-only)
  # The face finder runs the BlazeFace network with OpenCV's DNN module; only
  # these three, not libopencv-dev (which pulls in 300-600 MB of the rest).
  libopencv-dnn-dev libopencv-imgproc-dev libopencv-core-dev
  fonts-ipafont-gothic                # Japanese interface texts
  qt6-translations-l10n               # Qt's own dialogs in Japanese
  qt6-l10n-tools                      # lrelease builds the English catalogue; lupdate checks it is complete
  webp libheif-examples               # the WebP and HEIF tests compare with cwebp, dwebp, heif-enc, heif-convert
  git                                 # the version names its commit; a test clones the repository
  python3                             # the catalogue test reads the English catalogue
  desktop-file-utils man-db           # the install test validates the desktop entry and renders the manual pages
  dpkg-dev                            # the Debian package's dependencies (dpkg-shlibdeps)
)
# Debian 12's libheif has its HEVC and AV1 codecs built in; later releases
# load them as plugins, packaged apart.
if apt-cache show libheif-plugin-libde265 >/dev/null 2>&1; then
  packages+=(libheif-plugin-libde265 libheif-plugin-x265 libheif-plugin-dav1d libheif-plugin-aomenc)
fi
if [[ "${1:-}" == screenshot ]]; then
  packages+=(xvfb x11-apps imagemagick xauth xdotool)  # xdotool drags the sliders
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
