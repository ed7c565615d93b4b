#!/usr/bin/env bash
# Installs the Debian 12 packages one use of the project needs, only those that are missing.
#
#   tools/install-deps.sh run    building and running the program (make run)
#   tools/install-deps.sh test   that, and the tools of the tests, benchmarks and fuzzing (make test)
#   tools/install-deps.sh node   Node.js and npm, for the bench's Node peer (bench/serve.sh asks
#                                for it only where npm is missing)
#   tools/install-deps.sh deb    that of run, and what building the .deb needs (make deb); the
#                                package build runs the tests that need no display, so their
#                                tools come too (as in debian/control's Build-Depends)
#   tools/install-deps.sh image  that of deb, and what builds the container image (make image)
#
# make test builds the image and runs it too (the tests labelled container), so test takes the
# tools of deb and image as well.
set -euo pipefail

run=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libisal-dev libboost1.74-dev libcap-dev libsodium-dev
  libicu-dev
  fonts-liberation2 fonts-wqy-microhei fonts-dejavu-core fonts-noto-color-emoji
  qt6-translations-l10n
)
test=(
  libjpeg-turbo-progs
  libbenchmark-dev hyperfine
  xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils xclip
  desktop-file-utils appstream
  clang-14 libclang-rt-14-dev clang-format clang-tidy
  libxdamage-dev libxtst-dev time systemd acl
  nginx curl openssl wrk python3-pil pngcheck libdeflate-dev linux-perf
  fonts-noto-cjk fonts-noto-color-emoji
  chromium chromium-driver python3-selenium
)
deb=(
  debhelper dpkg-dev fakeroot lintian
  libjpeg-turbo-progs imagemagick desktop-file-utils appstream pngcheck python3-pil
)
# mmdebstrap makes the root file system, umoci the OCI image; podman runs it, with runc (crun
# refuses these machines' mixed cgroups) and catatonit (the pause process of kube play's pods).
image=(
  mmdebstrap umoci python3
)
container=(
  podman runc catatonit
)

case "${1:-test}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}" "${deb[@]}" "${image[@]}" "${container[@]}") ;;
  deb) packages=("${run[@]}" "${deb[@]}") ;;
  image) packages=("${run[@]}" "${deb[@]}" "${image[@]}") ;;
  node) packages=(nodejs npm) ;;
  *) echo "usage: tools/install-deps.sh run|test|deb|image|node" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
