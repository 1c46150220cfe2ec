#!/usr/bin/env bash
# Another program writes other bytes into the DataFile in place (`cp
# other.dat cards.dat`: the same inode) between two Right keys: the record
# the second Right shows is the one reading the file from the start shows,
# near its start (the old bytes still in the read buffer) and far on.
source "$(dirname "$0")/lib.sh"
# Records "<tag><i>" and a second value, its length the tag's own, so that
# no record of one file stands where the same record of another does.
records() {
  layout_header
  awk -v FE="$FE" -v tag="$1" -v pad="$2" \
    'BEGIN { for (i = 1; i <= 20000; i++) { printf "%s%d%s", tag, i, FE; for (j = 0; j < pad + i % 7; j++) printf "x"; printf "\r\n" } }'
}
records aa 5 > cards.dat
records bb 11 > other.dat
records cc 2 > third.dat
touch -d "2001-01-01 00:00:00" cards.dat
[ "$(stat -c %i cards.dat)" ] || fail "no inode"
inode=$(stat -c %i cards.dat)
printf 'Orbdex V1.0 notice\r\ncards.dat\r\n\r\n' > "$dir/C/_DAT/ORBDEX.ENV"
field1() { row 4 | sed 's/^Field 1: //; s/ *$//'; }
start
wait_for "$bar"
keys Right
wait_for " 2/20000 "
[ "$(field1)" = aa2 ] || fail "record 2 is '$(field1)', not aa2"
cp other.dat cards.dat
[ "$(stat -c %i cards.dat)" = "$inode" ] || fail "cp made another file"
keys Right
wait_for " 3/20000 "
[ "$(field1)" = bb3 ] || fail "after cp, record 3 is '$(field1)', not bb3 as in the file"
ok
# Far on: End, then back to record 19998, and another file's bytes in place.
keys End
wait_for " 20000/20000 "
[ "$(field1)" = bb20000 ] || fail "record 20000 is '$(field1)', not bb20000"
keys Left Left
wait_for " 19998/20000 "
cp third.dat cards.dat
keys Right
wait_for " 19999/20000 "
[ "$(field1)" = cc19999 ] || fail "after cp, record 19999 is '$(field1)', not cc19999 as in the file"
keys Right
wait_for " 20000/20000 "
[ "$(field1)" = cc20000 ] || fail "record 20000 is '$(field1)', not cc20000"
ok
keys F10
[ "$(wait_status)" = 0 ] || fail "the program did not end as Quit does"
ok
echo "changed_in_place: $passed passed"
