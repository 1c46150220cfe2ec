#!/usr/bin/env bash
# The real program in the terminals, locales and sizes it must work in, in
# tmux: colours or reverse video, the C locale, a terminal too small and
# then resized, Esc's delay, and keys typed during a long sort.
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

# --- Esc is answered within 50 ms.
remember_cards
start
wait_for "cards.dat        1/3              Browse"
best=999
for _ in 1 2 3; do
  keys F4; wait_for "Filename to Open:"
  t0=$(date +%s%N)
  keys Escape
  while screen | head -1 | grep -qF "Filename to Open:"; do sleep 0.002; done
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  [ "$ms" -lt "$best" ] && best=$ms
done
[ "$best" -lt 50 ] || fail "Esc took $best ms"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after the Esc timing"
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
