#!/usr/bin/env bash
# Installs the Debian packages that building, running, packaging and testing need, when any is
# missing: `--run` only what building and starting the program needs, `--package` what building the
# package needs, `--windows` what the Windows build, its packages and their tests under Wine need.
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev libxcb1-dev fonts-liberation2
    libgtest-dev libbenchmark-dev libpcre2-dev ripgrep
    clang libclang-rt-14-dev
    xvfb xdotool x11-utils x11-apps xclip python3 python3-pil openbox
    dpkg-dev file desktop-file-utils appstream lintian
)
if [ "${1:-}" = "--run" ]; then
    packages=(cmake g++ ninja-build pkg-config qt6-base-dev libxcb1-dev fonts-liberation2)
elif [ "${1:-}" = "--package" ]; then
    # dpkg-shlibdeps (dpkg-dev) finds the package's dependencies; CPack strips with file's help.
    packages=(cmake g++ ninja-build pkg-config qt6-base-dev libxcb1-dev dpkg-dev file desktop-file-utils appstream lintian)
elif [ "${1:-}" = "--windows" ]; then
    # The POSIX thread model, for std::thread; wine starts wine64's loader; GoogleTest as sources;
    # the host's Qt tools and Debian's Qt source (dpkg-dev) for Qt for Windows; makensis; Wine's own
    # fonts and Arial's twin; an X server and its tools for the window end to end.
    packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest
        qt6-base-dev qt6-base-dev-tools dpkg-dev xz-utils patch perl nsis unzip
        fonts-wine fonts-liberation2 xvfb xdotool xclip x11-utils x11-apps python3 imagemagick)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
