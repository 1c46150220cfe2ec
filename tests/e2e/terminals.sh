#!/usr/bin/env bash
# The real program in the terminals, locales and sizes it must work in, in
# tmux: colours or reverse video, the C locale, a terminal too small and
# then resized, a lone Esc and Esc in sequences, and keys typed during a long sort.
source "$(dirname "$0")/lib.sh"
with_help_file
all_high=$(printf "#%.0s" $(seq 40))

# The DataFile as the journey (journey.sh) leaves it: field 2 named City:,
# the records sorted by it.
{
  layout_header 2 City:
  rec "Alan Turing" Berlin
  rec "Ada Lovelace" London
  rec "Grace Hopper" "New York"
} > cards.dat
remember_cards() { printf 'Orbdex V1.0 notice\r\ncards.dat\r\norbdex.hlp\r\n' > "$dir/C/_DAT/ORBDEX.ENV"; }

# --- Terminals: colours, or reverse video where there are none.
for term in xterm-256color screen tmux-256color linux vt100; do
  remember_cards
  start "$term"
  wait_for "cards.dat        1/3              Browse"
  screen | grep -qF "═════════════ Orbdex V1.0 ══════════════" || fail "$term: body line"
  [ "$(attrs 15 | cut -c1-40)" = "$all_high" ] || fail "$term: key bar not highlighted"
  [ "$(attrs 4 | cut -c10-20)" = "###########" ] || fail "$term: field 1 not highlighted"
  [ "$(attrs 4 | cut -c21-40)" = "$(printf ".%.0s" $(seq 20))" ] || fail "$term: too much highlighted"
  keys Down
  wait_attrs 5 10-15 "######"
  keys F10
  [ "$(wait_status)" = 0 ] || fail "$term: exit status"
  ok
done

# --- The C locale: code page 437 falls back to ASCII.
remember_cards
start xterm-256color C
wait_for "cards.dat        1/3              Browse"
expect_row 2 "------------- Orbdex V1.0 --------------"
keys F2; wait_for "+-- SELECT ---+"
expect_row 4 "Field 1: Alan Turing    |Field 1:     |"
keys Escape; wait_for "$bar"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status in the C locale"
ok

# --- A terminal smaller than 40x16, then a resize.
remember_cards
start xterm-256color C.UTF-8 30 10
wait_for "cards.dat        1/3"
keys Right; wait_for "Field 1: Ada Lovelace"
tm resize-window -t orbdex -x 80 -y 25
wait_for "cards.dat        2/3              Browse"
expect_row 16 "$bar"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after the resize"
ok

# --- Esc, by the program's own timer (its escape delay), never a stopwatch:
# a lone Esc is taken with no key after it; with a delay long enough for
# any machine (ESCDELAY, 10 s), Esc and the rest of an arrow key's sequence
# sent apart are the arrow key, and Esc then a letter is an Alt key, which
# neither leaves the question nor types the letter.
remember_cards
start
wait_for "cards.dat        1/3              Browse"
keys F4; wait_for "Filename to Open:"
keys Escape; wait_for "$bar"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after a lone Esc"
remember_cards
START_ENV=ESCDELAY=10000 start
wait_for "cards.dat        1/3              Browse"
bytes 1b
bytes 5b 42
wait_attrs 5 10-15 "######"
screen | grep -qF "$bar" || fail "Esc and the arrow key's sequence sent apart left Browse mode"
keys F4; wait_for "Filename to Open:"
bytes 1b
bytes 78
text y
wait_for "Filename to Open:y"
[ "$(row 1 | sed 's/ *$//')" = "Filename to Open:y" ] || fail "Esc then x: '$(row 1)'"
# Any Esc now would wait 10 s: the window is closed instead.
tm kill-session -t orbdex
[ "$(wait_status)" = 129 ] || fail "exit status after the window closed"
ok

# --- Keys typed during a long sort are handled afterwards, in order.
awk -v FE="$FE" 'BEGIN {
  for (k = 1; k <= 10; k++) printf "10%s%d%s1%s%d%sField%2d:\r\n", FE, k + 3, FE, FE, k + 3, FE, k
  for (i = 0; i < 300000; i++) printf "name %06d%scity %d\r\n", (i * 7919) % 300000, FE, i % 97
}' > big.dat
printf 'Orbdex V1.0 notice\r\nbig.dat\r\n\r\n' > "$dir/C/_DAT/ORBDEX.ENV"
start
wait_for "big.dat          1/300000"
keys F6 F6; wait_for " SORT BY "
keys Enter Right Right Tab
wait_for "big.dat          3/300000"
expect_row 4 "Field 1: name 000002"
[ "$(attrs 5 | cut -c10-15)" = "######" ] || fail "the Tab typed during the sort"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after the sort"
ok

echo "e2e terminals: $passed passed, 0 failed"
