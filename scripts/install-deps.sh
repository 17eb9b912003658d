#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) that the named tasks need, skipping those already present. Works
# as root and as a user with sudo, without questions (debconf's non-interactive front end).
# Usage: scripts/install-deps.sh build|test|sanitize|tsan|package|bench|lint|windows ...
#   build     the program (scripts/run.sh)
#   test      the tests and benchmarks (scripts/test.sh)
#   sanitize  the sanitizer build and the fuzzer (scripts/sanitize.sh)
#   tsan      the window's tests with ThreadSanitizer (scripts/tsan.sh)
#   package   the Debian package and its check (scripts/package.sh)
#   bench     the decode-and-save benchmark (bench/decode-save.sh)
#   lint      clang-format and clang-tidy with the committed .clang-format and .clang-tidy
#   windows   the Windows cross build under Wine (scripts/windows.sh)
set -euo pipefail

packages=(cmake make g++ pkg-config openssl libssl-dev libwxgtk3.2-dev)
for task in "$@"; do
    case "$task" in
        build) packages+=(libgtk-3-dev) ;;  # the window's accessible names go through GTK and ATK
        # locales: the sources from which the tests compile ISO-8859-1 and EUC-JP locales (localedef);
        # gpg: OpenPGP files for the test that right passwords are never refused on files of known types
        # (gpg -c needs gpg-agent, which Debian 13's gpg only recommends);
        # the linter of the project's shell scripts (shellcheck); dosfstools: a vfat image to save on;
        # xfsprogs and btrfs-progs: the XFS and Btrfs images of the power-cut test;
        # orca, openbox: the screen reader that listens to the window, and a window manager for it;
        # libxml2-utils: xmllint, the XML parser that reads the saved XML as its readers do;
        # time: the peak memory of the program that decodes a file of over 4 GiB.
        test) packages+=(libgtest-dev libbenchmark-dev xvfb xauth xdotool libx11-dev
                       binutils-mingw-w64-x86-64 icoutils python3-pyatspi dbus-daemon locales shellcheck
                       dosfstools gpg gpg-agent xfsprogs btrfs-progs orca openbox libxml2-utils time) ;;
        # clang and its sanitizer and fuzzer runtimes, both of the system's default version (Debian
        # 12's clang is 14, Debian 13's 19): the same source package makes the two.
        sanitize) packages+=(clang libclang-rt-dev) ;;
        # libtsan2: GCC's ThreadSanitizer runtime; libx11-dev: the tests' configuration looks for X11;
        # locales: the sources localedef compiles an ISO-8859-1 locale from.
        tsan) packages+=(libtsan2 libgtest-dev xvfb xauth libx11-dev locales) ;;
        # cpack needs `file` and dpkg-dev's dpkg-shlibdeps to compute the package's dependencies.
        # lintian and devscripts' hardening-check review the package and its programs.
        # jq reads the bill of materials in its test; gpg signs SHA256SUMS where a key is given.
        package) packages+=(file dpkg-dev desktop-file-utils appstream x11-utils lintian devscripts jq gpg) ;;
        bench) packages+=(libbenchmark-dev time locales) ;;  # locales: localedef for charset-save.sh
        lint) packages+=(clang-format clang-tidy) ;;
        # imagemagick: the screenshots of the window at two DPI settings. faketime: wixl and msibuild
        # with the clock stopped at the commit's time; jq reads the bill of materials in its test.
        # osslsigncode: the Authenticode signatures; gpg: SHA256SUMS.asc (where a key is given);
        # locales: the host's ja_JP.UTF-8 for code page 932; libxml2-utils: xmllint, on saved XML.
        windows) packages+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev
                            perl make wine wine64 xvfb xauth xdotool icoutils libgtest-dev libx11-dev g++
                            wixl msitools zip unzip imagemagick faketime jq osslsigncode gpg locales
                            libxml2-utils) ;;
        *) echo "unknown task: $task" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# sudo drops most of the environment, so the front end is set by `env` on sudo's side.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "installing ${missing[*]} needs root or sudo" >&2; exit 1; }
    apt=(sudo "${apt[@]}")
fi
echo "Installing: ${missing[*]}"
"${apt[@]}" update -qq
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
