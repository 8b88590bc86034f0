#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running need; does nothing when all are there.
# Runs apt-get as root, or through sudo otherwise.
#   --gui    also what a desktop session needs to show the window and the Japanese texts
#   --tests  also what only the tests and benchmarks need: Qt Serial Port, the yardstick of the
#            serial benchmarks (bench/); wine and the mingw-w64 cross compiler, for the tests
#            that start a Windows programmer under wine (ctest -L wine), and the locale sources
#            from which a test makes a locale of an 8-bit charset; clang with libFuzzer, for the
#            fuzz targets (scripts/fuzz.sh); QEMU, Debian's kernel and initramfs-tools, for the
#            serial cases on real kernel drivers inside a Linux guest (ctest -L vm)
#   --checks also clang-format and clang-tidy, for scripts/check.sh
#   --bench  also Qt Serial Port, which the serial benchmarks measure the kit against
#   --display also a virtual X server and xdotool, for scripts/readme-commands.sh
#   --packages also what building and checking the Debian packages needs (scripts/package.sh):
#            dpkg-shlibdeps, lintian, appstreamcli, desktop-file-validate; --tests brings them too,
#            for the test that builds and installs the packages, with the virtual X server, window
#            manager, xdotool and screenshot program it uses the installed tool on
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache python3
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  xterm xdg-utils
)
for option in "$@"; do
  case "$option" in
    --gui) packages+=(fonts-noto-cjk) ;;  # what a desktop session needs for the Japanese texts
    --checks) packages+=(clang-format clang-tidy) ;;  # scripts/check.sh
    --bench) packages+=(qt6-serialport-dev) ;;  # the serial benchmarks' yardstick (bench/)
    --display) packages+=(xvfb xdotool) ;;  # scripts/readme-commands.sh
    --tests) packages+=(qt6-serialport-dev wine g++-mingw-w64-x86-64 locales clang-14 libclang-rt-14-dev
                        dpkg-dev lintian appstream desktop-file-utils
                        qemu-system-x86 linux-image-amd64 initramfs-tools busybox
                        xvfb xdotool openbox imagemagick) ;;  # the real-road tests, the fuzz targets, the packages, the guest of the real-driver tests
    --packages) packages+=(dpkg-dev lintian appstream desktop-file-utils) ;;  # scripts/package.sh
    *)
      echo "install-deps.sh: unknown option $option" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
