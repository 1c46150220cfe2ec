#!/usr/bin/env bash
# What a terminal sends beyond plain keys, in the real program in tmux:
# text beyond ASCII in UTF-8 and in the C locale, bytes that are no text,
# Alt combinations and escape sequences nobody asked for, in every mode;
# and a terminal that cannot place the cursor.
set -euo pipefail
bin=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
cp "$here/../../orbdex.hlp" "$dir/work/"
cd "$dir/work"
FE=$'\xfe'
bar="Help   New..  Import..DelRec  EditFld"  # only Browse mode shows it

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

# --- Alt combinations and sequences no key of the program sends, in every
# mode: none of them changes the screen or a file, and the key after them
# (F1, help for that mode) works.
junk() {
  keys M-a M-x M-Q M-z M-- M-= M-. M-/ M-Space M-Enter M-BSpace M-Tab
  keys C-Up M-Left S-F1 C-Home S-DC
  bytes 1b 5b 32 35 7e                     # F13
  bytes 1b 5b 49 1b 5b 4f                  # focus in, focus out
  bytes 1b 5b 3c 30 3b 31 32 3b 35 4d      # mouse press (SGR)
  bytes 1b 5b 3c 30 3b 31 32 3b 35 6d      # mouse release (SGR)
  bytes 1b 5b 4d 20 2a 25                  # mouse press (X10)
  bytes 1b 5b 32 30 30 7e 1b 5b 32 30 31 7e  # an empty paste
  bytes 1b 4f 7a                           # an SS3 nobody defined
  if [ "$1" = C.UTF-8 ]; then
    bytes 1b c3 a9 1b e2 82 ac             # Alt+é, Alt+€
  else
    bytes 1b 82 1b e9                      # Alt with a byte above 127
  fi
}
inert() {  # inert MODE LANG
  local before files
  before=$(screen_e)
  files=$(cat cards.dat "$dir/C/_DAT/"* | md5sum)
  junk "$2"
  keys F1
  wait_for "Orbdex $1 Help"
  keys Escape
  wait_screen "$before"
  [ "$(cat cards.dat "$dir/C/_DAT/"* | md5sum)" = "$files" ] || fail "$1 mode, $2: a file changed"
}
for lang in C.UTF-8 C; do
  start xterm-256color "$lang"
  wait_for "cards.dat        1/2              Browse"
  # The help file's location is asked until one is remembered; from then on
  # F1 is help at once.
  keys F1
  for _ in $(seq 1 250); do screen | grep -qF -e "Location of Help file:" -e "Orbdex Browse Help" && break; sleep 0.02; done
  if screen | grep -qF "Location of Help file:"; then keys Enter; fi
  wait_for "Orbdex Browse Help"
  keys Escape; wait_for "$bar"
  inert Browse "$lang"
  keys F9; wait_for "1/2                Edit"
  inert Edit "$lang"
  keys F2; wait_for "$bar"
  keys F2; wait_for " SELECT "
  inert Layout "$lang"
  # Placing: the junk moves nothing, so accepting puts the label back where
  # it was.
  layout=$(screen_e)
  keys F4; wait_for "Cancel"
  junk "$lang"
  keys Enter
  wait_screen "$layout"
  keys Escape; wait_for "$bar"
  # Help: the junk neither pages nor leaves; F1 then shows the About box.
  browse=$(screen_e)
  keys F1; wait_for "Orbdex Browse Help"
  junk "$lang"
  keys F1; wait_for "A card-file database"
  keys Escape; wait_screen "$browse"
  keys F6; wait_for "1/2                Util"
  inert Util "$lang"
  keys Escape; wait_for "$bar"
  keys F5; wait_for "Tab            .PBK"
  inert Import "$lang"
  keys Escape; wait_for "$bar"
  keys F10
  [ "$(wait_status)" = 0 ] || fail "exit status after Quit ($lang)"
  ok
done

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
