#!/usr/bin/env bash
# Builds the Debian package (`make package`) and checks it: the file made is
# the one README names, with the command that installs it; every program and
# man page is in it, its programs run from it (unpacked into a throwaway
# root), lintian finds no error and no warning, and a plain `make install`
# lays out the same programs and compressed man pages.
# Where the tools it needs are missing and cannot be installed (not root, no
# apt-get), it says what it skips and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build
failures=0
fail() {
  echo "check-package: $*" >&2
  failures=$((failures + 1))
}

can_install() { [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; }
apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "$@" >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq "$@" >/dev/null; }
}

# dpkg-deb makes and reads the package; dpkg-shlibdeps computes its Depends.
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  if can_install; then
    apt_install dpkg-dev
  else
    echo "check-package: skipped: dpkg-dev is not installed and cannot be installed here" \
      "(sudo apt-get install -y dpkg-dev lintian)"
    exit 0
  fi
fi
have_lintian=yes
if ! command -v lintian >/dev/null; then
  if can_install; then
    apt_install lintian
  else
    have_lintian=no
  fi
fi

# The file CPack made, by the name it gave it (build/package.txt).
rm -f "$BUILD/package.txt"
make package
[ -s "$BUILD/package.txt" ] || {
  echo "check-package: make package named no package file in $BUILD/package.txt" >&2
  exit 1
}
deb="$BUILD/$(cat "$BUILD/package.txt")"
[ -f "$deb" ] || {
  echo "check-package: make package made no $deb" >&2
  exit 1
}
# README names that very file wherever it names a package file.
while read -r named; do
  [ "$named" = "$(basename "$deb")" ] || fail "README.md names the package $named; make package made $(basename "$deb")"
done < <(grep -oE 'orbdex_[^ `/]*\.deb' README.md)
grep -qF "apt install ./$deb" README.md || fail "README.md does not say how to install $deb (apt install ./$deb)"

echo "== $deb"
dpkg-deb -I "$deb" control
dpkg-deb -c "$deb"
contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')

# Each program and man page: the programs from the build's list, the man
# pages from docs/, so that neither can be left out of the package unseen.
mapfile -t programs <"$BUILD/programs.txt"
pages=()
for page in docs/*.1; do pages+=("$(basename "$page")"); done
expect() { # mode path
  grep -qxF -- "$1 root/root ./$2" <<<"$contents" || fail "$deb lacks $2 as $1 root/root"
}
for program in "${programs[@]}"; do
  expect -rwxr-xr-x "usr/bin/$program"
  [ -f "docs/$program.1" ] || fail "$program has no man page docs/$program.1"
done
for page in "${pages[@]}"; do
  expect -rw-r--r-- "usr/share/man/man1/$page.gz"
done
for file in share/orbdex/orbdex.hlp share/doc/orbdex/README.md share/doc/orbdex/copyright \
  share/doc/orbdex/changelog.Debian.gz; do
  expect -rw-r--r-- "usr/$file"
done
if grep -v ' root/root ' <<<"$contents" | grep -q .; then fail "$deb holds files not owned by root:root"; fi

if [ "$have_lintian" = yes ]; then
  echo "== lintian"
  lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings on $deb"
else
  echo "check-package: lintian skipped: not installed and cannot be installed here" \
    "(sudo apt-get install -y lintian)"
fi

# The package's programs run: unpacked into a throwaway root (a user's own
# install is never touched), each says its version.
unpacked=$(mktemp -d)
prefix=$(mktemp -d)
trap 'rm -rf "$unpacked" "$prefix"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in "${programs[@]}"; do
  out=$("$unpacked/usr/bin/$program" --version 2>&1) || fail "$program from the package: --version failed: $out"
  [ -n "$out" ] && [ "$out" = "$("$BUILD/$program" --version)" ] ||
    fail "$program from the package says '$out', the build's '$("$BUILD/$program" --version)'"
done

# A plain install into a scratch prefix: the same programs, the man pages
# compressed, the licence beside the README.
make install PREFIX="$prefix" >/dev/null
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "make install put no $program in bin"
done
for page in "${pages[@]}"; do
  gzip -t "$prefix/share/man/man1/$page.gz" 2>/dev/null || fail "make install put no compressed $page in share/man/man1"
done
for file in share/orbdex/orbdex.hlp share/doc/orbdex/README.md share/doc/orbdex/LICENSE; do
  [ -f "$prefix/$file" ] || fail "make install put no $file"
done

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures problem(s)" >&2
  exit 1
fi
if [ "$have_lintian" = yes ]; then
  echo "check-package: $deb is complete and lintian-clean"
else
  echo "check-package: $deb is complete (lintian not run)"
fi
