#!/usr/bin/env bash
# Another program cuts the DataFile short while the real program's sort has
# it mapped, before the sort's index reads it (held there by the pause
# point for a mapping; the index reads the file in parts, on threads of
# their own): the program lives on, says the file changed, leaves it as the
# other program left it, and shows it read anew.
source "$(dirname "$0")/lib.sh"
{
  layout_header
  awk -v FE="$FE" 'BEGIN { for (i = 0; i < 300000; i++) printf "key %06d%scity %d%sa street of its own, far away\r\n", (i * 7919) % 300000, FE, i % 97, FE }'
} > big.dat
[ "$(stat -c %s big.dat)" -ge $((12 << 20)) ] || fail "big.dat is too small to be read in parts"
printf 'Orbdex V1.0 notice\r\nbig.dat\r\n\r\n' > "$dir/C/_DAT/ORBDEX.ENV"
# A megabyte: the first 21,000-odd records and a part of the next.
cut=$((1 << 20))
head -c $cut big.dat > cut.expected
# Its records: a line a CR, and the part of a line after the last one.
records=$(($(tr -cd '\r' < cut.expected | wc -c) - 10))
[ "$(tail -c 1 cut.expected | od -An -c | tr -d ' ')" = '\n' ] || records=$((records + 1))
tm set-environment -g ORBDEX_PAUSE_AT "map:big.dat"
start
wait_for "$bar"
keys F6
wait_for "Sort"
keys F6
wait_for "SORT BY"
keys Enter
pid=$(program_pid)
for _ in $(seq 1 $waits); do
  [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null)" = T ] && break
  sleep 0.02
done
[ "$(awk '{ print $3 }' "/proc/$pid/stat")" = T ] || fail "the sort never stopped at its mapping"
truncate -s $cut big.dat
kill -CONT "$pid"
for _ in $(seq 1 $waits); do
  [ -s "$dir/status" ] && fail "the program died (exit status $(cat "$dir/status"); 135 is a bus error)"
  screen | grep -qF "DataFile changed: read anew" && break
  sleep 0.02
done
wait_for "DataFile changed: read anew"
ok
wait_for " 1/$records "
cmp -s big.dat cut.expected || fail "the file is not as the other program left it"
! compgen -G "obsort.tmp*" > /dev/null || fail "the sort left its temporary file"
ok
keys F10
[ "$(wait_status)" = 0 ] || fail "the program did not end as Quit does"
ok
echo "sort_cut_short: $passed passed"
