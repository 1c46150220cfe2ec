#!/usr/bin/env bash
# What a terminal sends beyond plain keys, in the real program in tmux:
# text beyond ASCII in UTF-8 and in the C locale, bytes that are no text,
# Esc alone and as Alt; and a terminal that cannot place the cursor
# (keys_in_modes.sh: Alt combinations and sequences nobody asked for, in
# every mode).
source "$(dirname "$0")/lib.sh"
with_help_file

# The bytes of the first value of record $1 of cards.dat, as hex.
value_hex() { printf %s "$(sed -n "$((10 + $1))p" cards.dat | cut -d"$FE" -f1)" | od -An -tx1 | tr -d " \n"; }
# Leaves Edit mode with the value saved.
save_edit() {
  keys F2
  wait_for "$bar"
}

# --- UTF-8: accented letters become their code page 437 bytes; characters
# without one, and bytes that are no UTF-8, are dropped; the program goes on.
start
wait_for "Error 2:File not found-Press <ESC>"
keys Escape; wait_for "Filename for New File:"
text "cards.dat"; keys Enter
wait_for "cards.dat        1/1              Browse"
keys F9; wait_for "1/1                Edit"
text "é"; bytes e9; text "ü€"; bytes ff c3 80 bf; text "ñ"; bytes e2 82; text "x"
wait_for "Field 1: éüñx"
save_edit
[ "$(value_hex 1)" = "8281a478" ] || fail "UTF-8 value stored as $(value_hex 1)"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after Quit in UTF-8"
ok

# --- The C locale: every byte above 127 is the code page 437 byte it is,
# whatever the terminal meant by it.
start xterm-256color C
wait_for "cards.dat        1/1              Browse"
keys F8; wait_for "cards.dat        2/2              Browse"
keys F9; wait_for "2/2                Edit"
bytes 82 e9; text "é"; bytes 80; text "y"
wait_for "Field 1: eT+-Cy"  # the ASCII stand-ins of 82 e9 c3 a9 80
save_edit
[ "$(value_hex 2)" = "82e9c3a98079" ] || fail "C locale value stored as $(value_hex 2)"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after Quit in the C locale"
ok

# --- Esc, then a key after the escape delay: two keys. Esc and a key at
# once: one Alt key, which no mode acts on. In Edit mode Esc undoes the
# changes to the field.
records=$(tail -n +11 cards.dat | sort | md5sum)
start
wait_for "cards.dat        1/2              Browse"
keys F9; wait_for "1/2                Edit"
text "q"; wait_for "Field 1: qéüñx"
keys Escape w; text "z"
wait_for "Field 1: qzéüñx"
keys Escape; sleep 0.1; text "w"
wait_for "Field 1: wéüñx"
keys Escape; sleep 0.1; keys F2
wait_for "$bar"
[ "$(tail -n +11 cards.dat | sort | md5sum)" = "$records" ] || fail "the records changed after Esc"
# At a question too.
keys F4; wait_for "Filename to Open:"
keys M-r; text "cards.dat"
wait_for "Filename to Open:cards.dat"
keys Enter; wait_for "$bar"
keys F10
[ "$(wait_status)" = 0 ] || fail "exit status after Quit (Esc)"
ok

# --- A terminal that cannot place the cursor is refused before anything is
# read or written. A line typed ahead is still there for the shell after it.
for term in dumb no-such-terminal; do
  cp "$dir/C/_DAT/ORBDEX.ENV" env.before
  rm -f "$dir/status" ahead
  tm kill-session -t orbdex 2>/dev/null || true
  tm new-session -d -s orbdex -x 80 -y 25 \
    "cd '$dir/work' && sleep 0.5 && ORBDEX_DRIVE_C='$dir/C' TERM=$term '$bin'; echo \$? > '$dir/status'; read -r -t 2 line; echo \"\$line\" > ahead; sleep 600"
  text "typed ahead"; keys Enter
  [ "$(wait_status)" = 1 ] || fail "$term: exit status"
  for _ in $(seq 1 150); do [ -s ahead ] && break; sleep 0.02; done
  [ "$(cat ahead)" = "typed ahead" ] || fail "$term: the line typed ahead was read: '$(cat ahead)'"
  if [ "$term" = dumb ]; then
    screen | grep -qxF "orbdex: the terminal type dumb cannot place the cursor" || fail "dumb: message"
  else
    screen | grep -qxF "orbdex: unknown terminal type no-such-terminal" || fail "$term: message"
  fi
  # The message is all: no screen was cleared, no sign-off printed.
  [ "$(screen | grep -c .)" = 2 ] || fail "$term: more than the line typed ahead and the message"
  [ "$(tm display -p -t orbdex '#{alternate_on}')" = 0 ] || fail "$term: the alternate screen is on"
  cmp -s env.before "$dir/C/_DAT/ORBDEX.ENV" || fail "$term: the EnvironmentFile changed"
  ok
done

echo "e2e keys: $passed passed, 0 failed"
