#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
set -euo pipefail
packages=(build-essential cmake pkg-config clang libclang-rt-14-dev
          qt6-base-dev libzip-dev zlib1g-dev libxxhash-dev libgtest-dev nlohmann-json3-dev
          zip unzip p7zip-full python3
          xvfb xauth xdotool imagemagick ffmpeg)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi
