#!/usr/bin/env bash
# Makes sure what a target needs is installed: `deps.sh build`, the build;
# `test`, the tests too (tmux and python3 drive the real program in a
# terminal); `clang`, the tests and Clang to build them with; `fuzz`,
# clang's fuzzer; `package`, the build and what CPack's Debian package needs
# (dpkg-dev's dpkg-shlibdeps, file). As root it installs what is missing
# with apt-get; otherwise it names the one command.
set -euo pipefail
what=${1:-build}
case $what in
  build | test | clang | fuzz | package) ;;
  *) echo "deps.sh: no such set: $what (build, test, clang, fuzz, package)" >&2; exit 2 ;;
esac
missing=()

have_header() { [ -f "/usr/include/$1" ]; }
have_lib() { compgen -G "/usr/lib/*/$1" >/dev/null || compgen -G "/usr/lib/$1" >/dev/null; }

command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
have_header ncursesw/curses.h || missing+=(libncurses-dev)
have_header unicode/translit.h || missing+=(libicu-dev)
if [ "$what" = test ] || [ "$what" = clang ] || [ "$what" = fuzz ]; then
  { have_header gtest/gtest.h && have_lib 'libgtest*'; } || missing+=(libgtest-dev)
  command -v tmux >/dev/null || missing+=(tmux)
  command -v python3 >/dev/null || missing+=(python3)
  command -v pmccabe >/dev/null || missing+=(pmccabe)
fi
if [ "$what" = clang ] || [ "$what" = fuzz ]; then
  command -v clang++ >/dev/null || missing+=(clang)
fi
if [ "$what" = fuzz ]; then
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || missing+=(libclang-rt-dev)
fi

if [ "$what" = package ]; then
  { command -v dpkg-shlibdeps >/dev/null && command -v dpkg-deb >/dev/null; } || missing+=(dpkg-dev)
  command -v file >/dev/null || missing+=(file)
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
  exit 0
fi
echo "Missing Debian packages: ${missing[*]}" >&2
echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
exit 1
