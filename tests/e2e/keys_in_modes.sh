#!/usr/bin/env bash
# Alt combinations and escape sequences nobody asked for, in every mode of
# the real program in tmux, in UTF-8 and in the C locale, or in the one
# locale given after the program.
source "$(dirname "$0")/lib.sh"
langs=${2:-C.UTF-8 C}
with_help_file
{
  layout_header
  rec x
  rec y
} > cards.dat
printf 'Orbdex V1.0 notice\r\ncards.dat\r\n\r\n' > "$dir/C/_DAT/ORBDEX.ENV"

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
for lang in $langs; do
  start xterm-256color "$lang"
  wait_for "cards.dat        1/2              Browse"
  # The help file's location is asked until one is remembered; from then on
  # F1 is help at once.
  keys F1
  for _ in $(seq 1 $waits); do screen | grep -qF -e "Location of Help file:" -e "Orbdex Browse Help" && break; sleep 0.02; done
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

echo "e2e keys in modes: $passed passed, 0 failed"
