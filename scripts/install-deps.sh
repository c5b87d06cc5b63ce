#!/usr/bin/env bash
# Installs what building, running and testing Tamsel needs on Debian 12: the Debian packages
# (through sudo when run by anyone but root, and only when some are missing) and the web page's
# npm packages (as the caller, for the caller's build). Quick and silent when everything is
# already there, so both README commands can always call it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libicu-dev uuid-dev
  libvips-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libsigc++-3.0-dev libglibmm-2.68-dev libgtkmm-4.0-dev libwebkitgtk-6.0-dev
  adwaita-icon-theme librsvg2-common
  libsecret-1-dev libsodium-dev libsystemd-dev libzstd-dev zstd
  libgtest-dev libgmock-dev libbenchmark-dev
  # The benchmarks set the image and video work against the command-line tools doing the same.
  libvips-tools ffmpeg
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools at-spi2-core fonts-dejavu-core
  libxtst-dev desktop-file-utils appstream xdg-utils
  libmd4c-dev
  # The web view plays video through GStreamer: -base and -good read MP4 and WebM and decode VP8,
  # VP9, Vorbis and Opus; -libav decodes H.264, H.265 and AAC, what the providers' videos hold.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  nodejs npm
)

wanted=()
for package in "${packages[@]}"; do
  # A machine image may bring its own Node.js; any node (18 or newer, as Debian 12's) and npm on
  # PATH will do.
  if [[ $package == nodejs ]] && command -v node >/dev/null; then continue; fi
  if [[ $package == npm ]] && command -v npm >/dev/null; then continue; fi
  wanted+=("$package")
done
scripts/install-packages.sh "${wanted[@]}"

# The web page's packages, reinstalled only when the lock file changed since the last install.
scripts/web-deps.sh
