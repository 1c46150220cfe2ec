#!/usr/bin/env bash
# A shell appending to the DataFile line by line (each line its own `>>`)
# while the real program's delete or layout save is writing its copy: every
# line the shell wrote is in the DataFile at the end, whole and once, and
# the program's own records are whole.
source "$(dirname "$0")/lib.sh"
{
  layout_header
  awk -v FE="$FE" 'BEGIN { for (i = 0; i < 600000; i++) printf "name %06d%scity %d\r\n", i, FE, i % 97 }'
} > big.dat
printf 'Orbdex V1.0 notice\r\nbig.dat\r\n\r\n' > "$dir/C/_DAT/ORBDEX.ENV"
start
wait_for "$bar"
# Row 1 shows the title again (no question, no message): the work is over.
wait_title() {
  for _ in $(seq 1 500); do
    row 1 | grep -q "^big.dat .*Browse" && return 0
    sleep 0.02
  done
  fail "the program did not come back to Browse mode"
}
n=0
for round in 1 2 3; do
  for command in delete layout; do
    case $command in
      delete) keys F7 Enter ;;
      layout) keys F2 F10 ;;
    esac
    # As soon as the save writes its copy, the shell appends.
    for _ in $(seq 1 5000); do compgen -G "orbdex.tmp*" > /dev/null && break; done
    for _ in $(seq 1 100); do n=$((n + 1)); printf 'appended %d\r\n' "$n" >> big.dat; done
    sleep 0.1
    wait_title
  done
done
keys F10
[ "$(wait_status)" = 0 ] || fail "the program did not end as Quit does"
# In one pass: the shell's lines counted, then the first of 1..n that is not
# there exactly once.
missing=$({ LC_ALL=C grep -a -x -E $'appended [0-9]+\r' big.dat || true; } | LC_ALL=C awk -v n="$n" '
  { seen[$0]++ }
  END { for (i = 1; i <= n; i++) if (seen["appended " i "\r"] != 1) { print i; exit } }')
[ -z "$missing" ] || fail "line $missing of the shell's is not there once, whole"
ok
# Every line is one of the shell's, a record of the file's own, or the header's.
others=$(LC_ALL=C grep -v -c -E $'^(appended [0-9]+|name [0-9]{6}\xfecity [0-9]+|10\xfe.*)\r$' big.dat || true)
[ "$others" = 0 ] || fail "$others lines are neither the shell's nor the file's own"
! compgen -G "orbdex.tmp*" > /dev/null || fail "a temporary file was left"
ok
echo "appenders: $passed passed"
