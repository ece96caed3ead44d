#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the simulator need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n
    qt6-qpa-plugins libgl-dev libxcb1-dev
    qt6-httpserver-dev qt6-websockets-dev
    zlib1g-dev libssl-dev openssl libarchive-dev
    libp11-dev libp11-kit-dev softhsm2 opensc
    clang libclang-rt-14-dev
    xvfb xauth fonts-wine fonts-liberation
    openbox
    desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
