#!/usr/bin/env bash
# uninstall.sh BUILD PREFIX: removes what `cmake --install BUILD --prefix
# PREFIX` puts in place. The list comes from installing into a scratch
# folder, so it is always what this build installs; only those files go,
# and then the folders of Orbdex's own that are left empty.
set -euo pipefail
build=$1
prefix=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$stage/$prefix"
removed=0
while IFS= read -r -d '' f; do
  target="$prefix/${f#./}"
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    echo "Removed: $target"
    removed=$((removed + 1))
  fi
done < <(cd "$root" && find . ! -type d -print0)
for d in share/orbdex share/doc/orbdex; do
  [ -d "$prefix/$d" ] && rmdir --ignore-fail-on-non-empty -- "$prefix/$d"
done
[ "$removed" -gt 0 ] || echo "Nothing of Orbdex's under $prefix"
