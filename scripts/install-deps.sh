#!/usr/bin/env bash
# Installs the Debian 12 packages that the named tasks need, skipping those already present.
# Usage: scripts/install-deps.sh build|test|sanitize|package|windows ...
set -euo pipefail

packages=(cmake make g++ pkg-config openssl libssl-dev libwxgtk3.2-dev)
for task in "$@"; do
    case "$task" in
        build) packages+=(libgtk-3-dev) ;;  # the window's accessible names go through GTK and ATK
        test) packages+=(libgtest-dev libbenchmark-dev xvfb xauth xdotool libx11-dev
                       binutils-mingw-w64-x86-64 icoutils python3-pyatspi dbus-daemon) ;;
        sanitize) packages+=(clang libclang-rt-14-dev) ;;
        package) packages+=(dpkg-dev desktop-file-utils appstream x11-utils) ;;
        windows) packages+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev
                            perl make wine wine64 xvfb xauth xdotool icoutils libgtest-dev libx11-dev g++
                            wixl msitools zip unzip) ;;
        *) echo "unknown task: $task" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
