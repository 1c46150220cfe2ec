#!/usr/bin/env bash
# Each program's --help and the OPTIONS section of its man page name the
# same options, both ways: every option --help lists has its entry in the
# man page, and every entry of the man page is an option --help lists.
# man_options.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
failed=0

# The options a --help text lists: its lines that begin with an option
# ("  -o, --output OUT", "      --format FORMAT", "      --  ...").
help_options() {
  grep -E '^  (-[a-zA-Z], |    )--' |
    sed -E 's/^ +//; s/^(-[a-zA-Z]), /\1\n/' |
    sed -E 's/^(--[a-z0-9-]*).*/\1/' | sort -u
}

# The options a man page's OPTIONS section has an entry for: the tag line
# after each .TP there (not those of a list inside an entry, between .RS
# and .RE), its \- as -, its font changes and quotes gone.
man_options() {
  awk '/^\.SH / { inside = ($2 == "OPTIONS"); next }
       !inside { next }
       /^\.RS/ { depth++; next }
       /^\.RE/ { depth--; next }
       tag { print; tag = 0; next }
       /^\.TP/ && depth == 0 { tag = 1 }' "$1" |
    sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/^\.[BIR]+ //; s/"//g' |
    grep -oE -- '(^|[ ,|])--?[a-zA-Z0-9-]*' | sed -E 's/^[ ,|]//' |
    grep -E -- '^(-[a-zA-Z]|--[a-z][a-z0-9-]*|--)$' | sort -u
}

for p in orbdex orbdex-import orbdex-export orbdex-check; do
  exe="$build/$p" page="$src/docs/$p.1"
  [ -x "$exe" ] || { echo "FAIL: no $exe"; failed=1; continue; }
  [ -f "$page" ] || { echo "FAIL: no $page"; failed=1; continue; }
  from_help=$("$exe" --help | help_options)
  from_man=$(man_options "$page")
  [ -n "$from_help" ] || { echo "FAIL: $p --help lists no option"; failed=1; }
  [ -n "$from_man" ] || { echo "FAIL: $page has no option in OPTIONS"; failed=1; }
  for o in $(comm -23 <(echo "$from_help") <(echo "$from_man")); do
    echo "FAIL: $p --help lists $o, its man page's OPTIONS does not"
    failed=1
  done
  for o in $(comm -13 <(echo "$from_help") <(echo "$from_man")); do
    echo "FAIL: $p's man page lists $o in OPTIONS, its --help does not"
    failed=1
  done
  # The usage line and the man page's first SYNOPSIS line are one: the
  # program, then the same words.
  usage=$("$exe" --help | sed -n '1s/^Usage: //p')
  synopsis=$(awk '/^\.SH SYNOPSIS/ { on = 1; next } on && /^\.br/ { exit } on && /^\.SH/ { exit } on' "$page" |
    sed -E 's/\\-/-/g; s/^\.B +//; s/^\.RB \[ (.*) \]$/[\1]/; s/^\.RI \[ (.*) \]$/[\1]/; s/^\.RI \[ (.*) \](.*)$/[\1]\2/; s/^\.I +//; s/"//g' |
    tr '\n' ' ' | sed 's/ $//')
  [ "$usage" = "$synopsis" ] || { echo "FAIL: $p: usage '$usage', man page SYNOPSIS '$synopsis'"; failed=1; }
done

[ "$failed" = 0 ] && echo "man pages: the options of the four programs agree with their --help"
exit "$failed"
