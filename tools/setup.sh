#!/usr/bin/env bash
# Installs every Debian package the engine, its tests, benchmarks and asset tools need.
# Does nothing when all are present; waits for the package lock instead of failing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libglew-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0 mesa-utils
  libopenal-dev libopenal1 libsndfile1-dev
  libbullet-dev libimgui-dev libstb-dev libdeflate-dev libassimp-dev
  libvlc-dev vlc-plugin-base libgif-dev
  # Keeps libvlc's plugin cache, without which every player start opens all ~350 plugins.
  libvlc-bin
  libspdlog-dev libfmt-dev nlohmann-json3-dev rapidjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg python3 python3-numpy
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_opts=(-o DPkg::Lock::Timeout=600 -y --no-install-recommends)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update
"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install "${missing[@]}"
