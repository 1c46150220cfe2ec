#!/bin/bash
# The installed shape of the companion tools: the real binaries, their
# exit statuses on a bad command line and a failed --help, and real signals
# (SIGINT, SIGTERM, SIGHUP) and a file-size limit while an output is being
# written: no temporary file is ever left.
set -u
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
temps() { compgen -G 'orbdex.tmp.*' >/dev/null; }
no_temps() { ! temps; }
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

"$bin/orbdex-export" --help >help.txt
check "--help exits 0" test $? -eq 0
check "--help prints the usage" grep -q '^Usage: orbdex-export \[OPTION\]\.\.\. DATAFILE' help.txt
"$bin/orbdex-check" --help >/dev/full 2>err.txt
check "--help that cannot be written exits 2" test $? -eq 2
"$bin/orbdex-import" --bogus x.csv 2>err.txt
check "a bad option exits 2" test $? -eq 2
check "and says so in two lines" test "$(cat err.txt)" = "orbdex-import: unknown option '--bogus'
Try 'orbdex-import --help' for more information."

# A DataFile, and an old output that must survive an interrupted export.
for k in 1 2 3 4 5 6 7 8 9 10; do printf '10\3764\3761\3764\376F%s:\r\n' "$k"; done >cards.dat
for i in $(seq 1 3000); do printf 'name %s\376555 0100\376\376\376\376\376\376\376\376\r\n' "$i"; done >>cards.dat

set -m  # background jobs as from a terminal: SIGINT not ignored
for sig in INT TERM HUP; do
  echo old >out.tsv
  # Standard input held open: the export has made its temporary file and
  # waits for the rest of its input.
  mkfifo feed
  "$bin/orbdex-export" --force -o out.tsv - <feed &
  pid=$!
  exec 3>feed
  head -c 100000 cards.dat >&3
  for _ in $(seq 1 100); do
    temps && break
    sleep 0.1
  done
  check "SIG$sig: the temporary file was made" temps
  kill -s "$sig" "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  exec 3>&-
  rm -f feed
  check "SIG$sig ends the export by the signal" test "$status" -eq $((128 + $(kill -l "$sig")))
  check "SIG$sig leaves no temporary file" no_temps
  check "SIG$sig leaves the old output" test "$(cat out.tsv)" = old
done
set +m

(ulimit -f 8; "$bin/orbdex-export" -o big.tsv cards.dat 2>err.txt)
status=$?
check "a file-size limit fails the export (exit 2)" test "$status" -eq 2
check "as a full disk" grep -q '(error 101)' err.txt
check "and leaves nothing" test ! -e big.tsv
check "no temporary file either" no_temps
exit $fail
