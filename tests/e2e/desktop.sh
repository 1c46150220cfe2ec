#!/usr/bin/env bash
# The real program in the terminals and habits people have, in tmux: Alt+1
# ... Alt+0 as F1 ... F10 in every mode (for terminals whose menus take F1
# and F10), in UTF-8 and in the C locale; NO_COLOR on a colour terminal;
# drive C under XDG_DATA_HOME; file names beyond ASCII, and FILE names the
# program cannot keep.
set -euo pipefail
bin=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
cp "$here/../../orbdex.hlp" "$dir/work/"
cd "$dir/work"
bar="Help   New..  Import..DelRec  EditFld"  # only Browse mode shows it

# launch "VAR=value ..." [ARG...]: the program in the window, in the work
# folder, with these variables (and no ORBDEX_DRIVE_C of the caller's) and
# arguments quoted as given; standard error and the status go to files.
launch() {
  local vars=$1 quoted="" a
  shift
  for a in "$@"; do quoted+=" $(printf '%q' "$a")"; done
  rm -f "$dir/status" "$dir/err"
  tm kill-session -t orbdex 2>/dev/null || true
  cat > "$dir/launch.sh" <<EOF
trap '' HUP
cd '$dir/work' || exit 99
env -u ORBDEX_DRIVE_C -u XDG_DATA_HOME -u NO_COLOR $vars '$bin'$quoted 2> '$dir/err'
echo \$? > '$dir/status'
trap - HUP
exec sleep 600
EOF
  tm new-session -d -s orbdex -x 80 -y 25 "bash '$dir/launch.sh'"
}
# --- Alt+digits in every mode, both locales.
alt_in_every_mode() {  # LANG
  local lang=$1
  launch "ORBDEX_DRIVE_C='$dir/C' LANG=$lang LC_ALL=$lang TERM=xterm-256color"
  wait_for "cards.dat        1/2              Browse"
  # Alt+1 is F1: help for the mode (the help file's place is asked once).
  keys M-1
  for _ in $(seq 1 $waits); do screen | grep -qF -e "Location of Help file:" -e "Orbdex Browse Help" && break; sleep 0.02; done
  if screen | grep -qF "Location of Help file:"; then keys Enter; fi
  wait_for "Orbdex Browse Help"
  # In Help, Alt+0 leaves and Alt+1 shows the About box.
  keys M-0; wait_for "$bar"
  keys M-1; wait_for "Orbdex Browse Help"
  keys M-1; wait_for "A card-file database"
  keys Escape; wait_for "$bar"
  # Edit mode: Alt+9 enters it, Alt+1 is its help, Alt+2 goes back to Browse.
  keys M-9; wait_for "1/2                Edit"
  keys M-1; wait_for "Orbdex Edit Help"
  keys Escape; wait_for "1/2                Edit"
  keys M-2; wait_for "$bar"
  # Layout mode: Alt+2; Alt+4 picks a label up (Placing), Alt+0 cancels
  # that, Alt+0 again leaves Layout mode.
  keys M-2; wait_for " SELECT "
  keys M-1; wait_for "Orbdex Layout Help"
  keys Escape; wait_for " SELECT "
  keys M-4; wait_for "Cancel"
  keys M-0; wait_for "MvLabel"
  keys M-0; wait_for "$bar"
  # Util mode: Alt+6, its help, Alt+2 back.
  keys M-6; wait_for "1/2                Util"
  keys M-1; wait_for "Orbdex Util Help"
  keys Escape; wait_for "1/2                Util"
  keys M-2; wait_for "$bar"
  # The sort's field box: Alt+6 shows it, Alt+0 cancels it.
  keys M-6; wait_for "1/2                Util"
  keys M-6; wait_for " SORT BY "
  keys M-0; wait_for "$bar"
  # Import mode: Alt+5, its help, Alt+2 back.
  keys M-5; wait_for "Tab            .PBK"
  keys M-1; wait_for "Orbdex Import Help"
  keys Escape; wait_for "Tab            .PBK"
  keys M-2; wait_for "$bar"
  # Alt+8 adds a record, as F8 does.
  keys M-8; wait_for "cards.dat        3/3              Browse"
  # At a question Alt+digits are ignored, as function keys are: neither
  # help nor Quit, nothing typed. The next letter shows they were read.
  keys M-4; wait_for "Filename to Open:"
  keys M-1 M-0 M-3; text "x"
  wait_for "Filename to Open:x"
  expect_row 1 "Filename to Open:x"
  keys Escape; wait_for "$bar"
  # Other Alt keys stay inert: Alt+x, Alt+q, Alt+- then Alt+0 quits.
  keys M-x M-q M--
  keys M-0
  [ "$(wait_status)" = 0 ] || fail "exit status after Alt+0 ($lang)"
  [ "$(sed -n 2p "$dir/C/_DAT/ORBDEX.ENV" | tr -d '\r')" = cards.dat ] || fail "Alt+0 is no Quit ($lang)"
  [ "$(($(wc -l < cards.dat)))" -ge 13 ] || fail "Alt+8 added no record ($lang)"
}
# A DataFile of two records, made by the program itself.
launch "ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color"
wait_for "Error 2:File not found-Press <ESC>"
keys Escape; wait_for "Filename for New File:"
text "cards.dat"; keys Enter
wait_for "cards.dat        1/1              Browse"
keys F8; wait_for "cards.dat        2/2              Browse"
keys F10
[ "$(wait_status)" = 0 ] || fail "the first start"
cp cards.dat cards.two
for lang in C.UTF-8 C; do
  cp cards.two cards.dat
  alt_in_every_mode "$lang"
  ok
done

# --- NO_COLOR: on a colour terminal, no colour at all; the highlight is
# reverse video. Empty, it is as if not set.
colour_codes() {  # the colour SGR parameters on the screen, one a line (39 and 49, the defaults, are none)
  tm capture-pane -p -e -t orbdex | grep -oE $'\e\\[[0-9;:]*m' | tr -d $'\e[m' | tr ';:' '\n\n' |
    grep -xE '3[0-8]|4[0-8]|9[0-7]|10[0-7]' || true
}
for value in "" "1"; do
  launch "ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color NO_COLOR='$value'"
  wait_for "cards.dat        1/3              Browse"
  # The key bar's labels are highlighted.
  wait_attrs 15 3-8 "######"
  if [ -z "$value" ]; then
    [ -n "$(colour_codes)" ] || fail "no colours on a colour terminal without NO_COLOR"
  else
    [ -z "$(colour_codes)" ] || fail "NO_COLOR=1: colour codes $(colour_codes | sort -u | tr '\n' ' ')"
    tm capture-pane -p -e -t orbdex | grep -qF $'\e[7m' || fail "NO_COLOR=1: no reverse video"
    # The Edit mode's blinking highlight and the Layout box still show.
    # So is the current field's value.
    keys F9; wait_for "1/3                Edit"
    text "abc"; wait_for "Field 1: abc"
    keys F2; wait_for "$bar"
    wait_attrs 4 10-13 "###."
    [ -z "$(colour_codes)" ] || fail "NO_COLOR=1, a value shown: colour codes"
  fi
  keys F10
  [ "$(wait_status)" = 0 ] || fail "NO_COLOR='$value': exit status"
  ok
done

# --- Drive C under XDG_DATA_HOME: made there on the first start and used
# from then on; a user whose drive C is at the old place keeps it.
home="$dir/home"
mkdir -p "$home"
launch "HOME='$home' XDG_DATA_HOME='$dir/xdg' LANG=C.UTF-8 TERM=xterm-256color" "$dir/work/cards.dat"
wait_for "Browse"; wait_for "$bar"
keys F10
[ "$(wait_status)" = 0 ] || fail "XDG: exit status"
[ "$(sed -n 2p "$dir/xdg/orbdex/C/_DAT/ORBDEX.ENV" | tr -d '\r')" = "$dir/work/cards.dat" ] ||
  fail "XDG: the EnvironmentFile is not under \$XDG_DATA_HOME/orbdex/C"
[ ! -e "$home/.local/share/orbdex" ] || fail "XDG: the old place was made too"
# Started again without FILE: the XDG drive C's EnvironmentFile opens it.
launch "HOME='$home' XDG_DATA_HOME='$dir/xdg' LANG=C.UTF-8 TERM=xterm-256color"
wait_for "Browse"; wait_for "$bar"
keys F10
[ "$(wait_status)" = 0 ] || fail "XDG, again: exit status"
# Only the old place holds drive C: it stays there, nothing seems lost.
rm -rf "$dir/xdg" "$home"
mkdir -p "$home/.local/share/orbdex/C/_DAT"
printf 'Orbdex V1.0 (c) 2026 The Orbdex developers\r\n%s\r\n\r\n' "$dir/work/cards.dat" > "$home/.local/share/orbdex/C/_DAT/ORBDEX.ENV"
launch "HOME='$home' XDG_DATA_HOME='$dir/xdg' LANG=C.UTF-8 TERM=xterm-256color"
wait_for "Browse"; wait_for "$bar"
keys F10
[ "$(wait_status)" = 0 ] || fail "old place: exit status"
[ ! -e "$dir/xdg" ] || fail "old place: the XDG place was made beside it"
ok

# --- Names beyond ASCII under UTF-8: "ä" typed makes "ä" in UTF-8 on disk;
# FILE of the command line shows by its code page 437 letters.
launch "ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color"
wait_for "cards.dat        1/3              Browse"
keys F3; wait_for "Filename for New File:"
text "Käse.dat"; keys Enter
wait_for "Käse.dat         1/1              Browse"
keys F10
[ "$(wait_status)" = 0 ] || fail "typed name: exit status"
[ -f "Käse.dat" ] || fail "typed name: no Käse.dat in UTF-8 ($(ls | od -c | head -3))"
[ ! -e $'K\x84se.dat' ] || fail "typed name: the code page 437 byte made a name"
[ "$(sed -n 2p "$dir/C/_DAT/ORBDEX.ENV" | tr -d '\r')" = "Käse.dat" ] || fail "typed name: not remembered in UTF-8"
launch "ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color" "Жуков ß.dat"
wait_for "????? ß.dat      1/1              Browse"
keys F10
[ "$(wait_status)" = 0 ] || fail "FILE beyond ASCII: exit status"
[ -f "Жуков ß.dat" ] || fail "FILE beyond ASCII: not made under its own name"
[ "$(sed -n 2p "$dir/C/_DAT/ORBDEX.ENV" | tr -d '\r')" = "Жуков ß.dat" ] || fail "FILE beyond ASCII: not remembered"
ok

# --- FILE names the program cannot keep, and names the host refuses: a
# line on standard error, status 2, nothing written.
cp "$dir/C/_DAT/ORBDEX.ENV" env.before
ls > files.before
ln -s loop-b loop-a
ln -s loop-a loop-b
long=$(printf 'x%.0s' $(seq 1 256))
refused() {  # refused NAME MESSAGE
  launch "ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color" "$1"
  [ "$(wait_status)" = 2 ] || fail "FILE '$1': status $(cat "$dir/status"), not 2"
  [ "$(cat "$dir/err")" = "$2" ] || fail "FILE '$1': '$(cat "$dir/err")', not '$2'"
}
refused "$long" "orbdex: $long: the name is longer than 255 bytes, the longest kept"
refused $'two\nlines.dat' "orbdex: the FILE name holds a control byte (such as a line end); no such name is kept"
refused $'cr\r.dat' "orbdex: the FILE name holds a control byte (such as a line end); no such name is kept"
refused loop-a "orbdex: loop-a: Error 40:Other"
refused loop-a/cards.dat "orbdex: loop-a/cards.dat: Error 40:Other"
rm loop-a loop-b
cmp -s env.before "$dir/C/_DAT/ORBDEX.ENV" || fail "a refused FILE changed the EnvironmentFile"
ls > files.after
diff <(grep -v files.after files.before) <(grep -v files.after files.after) || fail "a refused FILE made a file"
ok

# --- A DataFile whose lines end in LF (as git or dos2unix leave it): read
# by its own line end, and every line written to it (F8, an edit save, a
# delete) ends in LF.
{ layout_header; rec "Smith" "a"; rec "Jones" "b"; } | tr -d '\r' > lf.dat
launch "ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color" lf.dat
wait_for "1/2              Browse"
expect_row 4 "Field 1: Smith"
expect_row 5 "Field 2: a"
keys F8; wait_for "3/3              Browse"
keys F9; wait_for "3/3                Edit"
text "Brown"; wait_for "Field 1: Brown"
keys F2; wait_for "3/3              Browse"
keys Home; wait_for "1/3              Browse"
keys F7; wait_for "Confirm: Delete record #1"
keys Enter; wait_for "1/2              Browse"
expect_row 4 "Field 1: Jones"
keys F10
[ "$(wait_status)" = 0 ] || fail "LF DataFile: exit status"
[ "$(tr -cd '\r' < lf.dat | wc -c)" = 0 ] || fail "LF DataFile: a CR was written ($(od -c lf.dat | tail -5))"
[ "$(tail -n 2 lf.dat | cut -d "$FE" -f 1 | tr '\n' ' ')" = "Jones Brown " ] ||
  fail "LF DataFile: the records are $(tail -n +11 lf.dat | cut -d "$FE" -f 1 | tr '\n' ' ')"
[ "$(wc -l < lf.dat)" = 12 ] || fail "LF DataFile: $(wc -l < lf.dat) lines, not 12"
ok

echo "desktop: $passed groups passed"
