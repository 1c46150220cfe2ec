#!/usr/bin/env bash
# The bash completion of the four programs: options, the values of --format
# and --encoding in each way of writing them, file names, and every option
# each program's --help names.
# completion_test.sh COMPLETION_SCRIPT BUILD_DIR
set -uo pipefail
script=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d /tmp/orbdex-completion-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir "cards folder"
touch cards.dat contacts.vcf "cards folder/x.dat"
# shellcheck disable=SC1090
source "$script"
failed=0

# Completes the words given (the last one being completed, "" for a new one)
# and prints the answers sorted, one a line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _orbdex_complete "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {  # expect "ANSWERS" WORDS...
  local want=$1 got
  shift
  got=$(complete_words "$@" | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* -> '$got', not '$want'"
    failed=1
  fi
}
has() {  # has ANSWER WORDS...: ANSWER among the answers
  local want=$1
  shift
  if ! complete_words "$@" | grep -qxF -- "$want"; then
    echo "FAIL: $* does not offer '$want'"
    failed=1
  fi
}

# Every program is registered.
for p in orbdex orbdex-import orbdex-export orbdex-check; do
  complete -p "$p" 2>/dev/null | grep -q _orbdex_complete || { echo "FAIL: no completion for $p"; failed=1; }
done

expect "--help --version" orbdex --
expect "--force --format" orbdex-export --fo
expect "--format" orbdex-export --form
expect "csv json ldif mutt tsv vcard" orbdex-export --format ""
expect "csv" orbdex-import --format c
expect "json" orbdex-import --format=j
expect "json" orbdex-import --format = j  # as bash splits it at "="
expect "vcard" orbdex-export --form v     # an abbreviation, as getopt_long takes it
expect "utf-8" orbdex-export --encoding u
expect "cp437" orbdex-import --encoding cp4
expect "windows-1252" orbdex-export --encoding=w
has "ISO-8859-15" orbdex-import --encoding ISO-8859-1  # any name iconv knows
expect "--no-contacts --no-header" orbdex-import --no-
expect "--append" orbdex-import --ap
expect "--by-position" orbdex-import --by
expect "--bom" orbdex-export --b
expect "--clean" orbdex-check --cl
# File names: after -o, for the input, after "--" also for what looks like an option.
expect "cards folder cards.dat" orbdex-export -o car
expect "cards folder cards.dat" orbdex car
expect "contacts.vcf" orbdex-import --strict con
expect "cards folder/x.dat" orbdex-check "cards folder/"
touch -- "-odd.dat"
expect "-odd.dat" orbdex-check -- -od
# An option without a value leaves the next word a file.
expect "contacts.vcf" orbdex-import --force co

# The options a program's --help lists, short and long, and the options the
# completion offers: the same, both ways.
for p in orbdex orbdex-import orbdex-export orbdex-check; do
  exe="$build/$p"
  [ -x "$exe" ] || { echo "FAIL: no $exe"; failed=1; continue; }
  offered=$(complete_words "$p" - | grep -vx -- '--' | tr '\n' ' ')
  listed=$("$exe" --help | grep -E '^  (-[a-zA-Z], |    )--[a-z]' | grep -oE -- '(^ +|, )--?[a-zA-Z][a-z0-9-]*' |
    grep -oE -- '--?[a-zA-Z][a-z0-9-]*' | sort -u | tr '\n' ' ')
  for o in $listed; do
    case " $offered " in *" $o "*) ;; *) echo "FAIL: $p --help names $o, the completion does not offer it"; failed=1 ;; esac
  done
  for o in $offered; do
    case " $listed " in *" $o "*) ;; *) echo "FAIL: the completion offers $o for $p, its --help names no such option"; failed=1 ;; esac
  done
done

[ "$failed" = 0 ] && echo "completion: all passed"
exit "$failed"
