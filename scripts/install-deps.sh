#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: refreshes the package lists only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config make ccache
  # service core
  libcurl4-openssl-dev libjsoncpp-dev libmosquitto-dev mosquitto
  # chat store, secrets
  libsqlite3-dev libsodium-dev
  # drawing, fonts, images
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-wqy-microhei libstb-dev
  # device notices (USB devices coming and going)
  libudev-dev
  # archives, xml, qr codes
  zlib1g-dev libminizip-dev libtinyxml-dev libpugixml-dev libqrencode-dev
  # tests and benchmarks
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the fake service's TLS mode: its certificate is made at build time
  openssl libssl-dev
  # display backend, its tests under a virtual X server, the desktop entry
  libsdl2-dev xvfb libxtst-dev libxfixes-dev xclip xdg-utils desktop-file-utils
  # the x11 display backend (windows, shapes, shared-memory images, monitors,
  # cursors) and a compositing manager for its tests
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev xcompmgr
  # a reparenting window manager for the desktop test bed, and an input
  # method server with its XIM front end
  openbox ibus
  # the other window managers the desktop test bed runs its table of rules
  # under (XFCE's, GNOME's and KDE's), and a session bus for the last two
  xfwm4 mutter kwin-x11 dbus-x11
  # media engine: FFmpeg libraries (H.264 through libx264, AAC, RTMP push), the
  # X server and sound server client libraries for capture and device lists
  libavformat-dev libavcodec-dev libavdevice-dev libavfilter-dev libswscale-dev
  libswresample-dev libavutil-dev libx11-dev libxrandr-dev libpulse-dev
  # media engine tests and the run command: ffmpeg/ffprobe, a loopback RTMP
  # receiver and a user-mode sound server with its tools (pactl, pacat)
  ffmpeg nginx libnginx-mod-rtmp pulseaudio pulseaudio-utils
  # JPEG pictures decoded (and scaled by the decoder) through libjpeg-turbo
  libjpeg62-turbo-dev
  # the install rules' icons (the SVG drawn at each hicolor size), the
  # AppStream check, and the Debian package with its checks (scripts/package.sh)
  librsvg2-bin appstream dpkg-dev debhelper lintian
  # PNG page pictures decoded row by row (and reduced as they come) through libpng
  libpng-dev
)

# One query for every package (one each would take seconds on every run).
declare -A installed=()
while read -r status name; do
  [ "$status" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
