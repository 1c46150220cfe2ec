#!/usr/bin/env bash
# One journey through every mode of the real program in tmux, then the
# fatal path (terminals.sh: the terminals, locales and sizes it works in).
source "$(dirname "$0")/lib.sh"
with_help_file

# --- First start: no EnvironmentFile, a new DataFile.
start
wait_for "Error 2:File not found-Press <ESC>"
[ "$(attrs 1 | cut -c1-40)" = "$(printf ".%.0s" $(seq 40))" ] || fail "the error row is not plain"
keys Escape
wait_for "Filename for New File:"
text "cards.dat"; keys Enter
wait_for "cards.dat        1/1              Browse"
ok

# --- Records: edit the empty one, add two more.
keys F9; wait_for "1/1                Edit"
text "Ada Lovelace"; keys Tab; text "London"; wait_for "Field 2: London"
keys F2; wait_for "cards.dat        1/1              Browse"
keys F8; wait_for "cards.dat        2/2              Browse"
keys Enter; text "Grace Hopper"; keys Tab; text "New York"; wait_for "Field 2: New York"
keys F2; wait_for "cards.dat        2/2              Browse"
keys F8; wait_for "cards.dat        3/3              Browse"
keys F9; text "Alan Turing"; keys Tab; text "Berlin"; wait_for "Field 2: Berlin"
keys F2; wait_for "cards.dat        3/3              Browse"
tail -n 3 cards.dat | cmp -s - <(rec "Ada Lovelace" London; rec "Grace Hopper" "New York"; rec "Alan Turing" Berlin) ||
  fail "the records in the file"
# The highlighted value: field 1 of the record shown.
[ "$(attrs 4 | cut -c10-20)" = "###########" ] || fail "field 1 not highlighted"
ok

# --- Layout: rename field 2's label.
keys F2; wait_for " SELECT "
keys Down F6; wait_for "Enter Field Name:Field 2:"
text "City:"; keys Enter
wait_for "║City:"
keys Escape; wait_for "cards.dat        3/3              Browse"
sed -n 2p cards.dat | grep -qF "${FE}City:" || fail "the renamed label in the LayoutHeader"
expect_row 5 "City:    Berlin"
ok

# --- Find, then Sort.
keys Home F6; wait_for "1/3                Util"
keys F4; wait_for "Find:"
text "grace"; keys Enter
wait_for "cards.dat        2/3              Browse"
expect_row 4 "Field 1: Grace Hopper"
keys F6 F6; wait_for " SORT BY "
keys Down Enter
wait_for "cards.dat        1/3              Browse"
expect_row 4 "Field 1: Alan Turing"   # Berlin, London, New York
keys Right; wait_for "Field 1: Ada Lovelace"
ok

# --- Both imports.
printf 'Tab One\tT1\r\nTab Two\tT2\r\n' > people.txt
keys F5; wait_for "Tab            .PBK"
keys F5; wait_for "Filename to Import Tab File:"
text "people.txt"; keys Enter; wait_for "Filename for New File:"
text "tab.dat"; keys Enter
wait_for "tab.dat          1/2              Browse"
expect_row 4 "Field 1: Tab One"
printf 'HEADR\001\026\000\003\003\014\000Bob1231 Road\000Town\000\000' > book.pbk
keys F5 F9; wait_for "Filename to Import PhoneBook:"
text "book.pbk"; keys Enter; wait_for "Filename for New File:"
text "pbk.dat"; keys Enter
wait_for "pbk.dat          1/1              Browse"
expect_row 3 "Name:   Bob"
expect_row 4 "Number: 123"
expect_row 6 "1 Road"
expect_row 7 "Town"
ok

# --- Help and About.
keys F1; wait_for "Location of Help file:orbdex.hlp"
keys Enter; wait_for "Orbdex Browse Help"
expect_row 15 "                                   Exit"
keys F7; wait_for "F4  open another DataFile"
keys F1; wait_for "║          Orbdex V1.0         ║"
keys Escape; wait_for "$bar"
expect_row 1 "pbk.dat          1/1              Browse"
ok

# --- Open another file, quit, and land on it again.
keys F4; wait_for "Filename to Open:"
text "cards.dat"; keys Enter
wait_for "cards.dat        1/3              Browse"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after Quit"
printf 'Orbdex V1.0 (c) 2026 The Orbdex developers\r\ncards.dat\r\norbdex.hlp\r\n' | cmp -s - "$dir/C/_DAT/ORBDEX.ENV" ||
  fail "the EnvironmentFile"
start
wait_for "cards.dat        1/3              Browse"
ok

# --- The fatal path: Ctrl-C.
keys C-c
wait_for "Fatal 255:Other-Press <ESC>"
keys x
[ "$(wait_status)" = 255 ] || fail "exit status after Ctrl-C"
[ ! -e "$dir/C/_DAT/ORBDEX.ENV" ] || fail "the EnvironmentFile survived a fatal end"
ok

echo "e2e journey: $passed passed, 0 failed"
