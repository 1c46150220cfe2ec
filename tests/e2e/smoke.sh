#!/usr/bin/env bash
# The real binary in a real terminal: start, make a file, move, quit, start again.
source "$(dirname "$0")/lib.sh"

start
wait_for "Error 2:File not found-Press <ESC>"
keys Escape
wait_for "Filename for New File:"
text "cards.dat"
keys Enter
wait_for "cards.dat        1/1              Browse"
screen | grep -qF "═════════════ Orbdex V1.0 ══════════════" || fail "body line"
[ "$(attrs 15 | cut -c1-40)" = "$(printf "#%.0s" $(seq 40))" ] || fail "key bar not highlighted"
keys Tab Right Left F10
[ "$(wait_status)" = 0 ] || fail "exit status"
screen | grep -qF "Orbdex V1.0 (c) 2026 The Orbdex developers" || fail "sign-off"
printf 'Orbdex V1.0 (c) 2026 The Orbdex developers\r\ncards.dat\r\n\r\n' | cmp -s - "$dir/C/_DAT/ORBDEX.ENV" || fail "EnvironmentFile"
[ "$(wc -l < "$dir/work/cards.dat")" = 11 ] || fail "DataFile lines"
echo "e2e smoke: 1 passed, 0 failed"
