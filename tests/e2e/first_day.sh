#!/usr/bin/env bash
# README's "The first day", run as a newcomer runs it: its command lines are
# read out of README.md and typed, as printed, into a shell in a real
# terminal (tmux) on a home where nothing of Orbdex exists (no drive C, no
# EnvironmentFile, XDG_DATA_HOME and ORBDEX_DRIVE_C not set), and each must
# do what README says of it: the file made on drive C, its first record
# shown, the EnvironmentFile remembering it, `orbdex` alone opening it again
# from another folder; a relative name found again from its folder, a full
# one from anywhere; the start with nothing at all and its new-file question.
source "$(dirname "$0")/lib.sh"
readme=$here/../../README.md
bindir=$(dirname "$bin")

# The section, and what it names: its command lines (the indented ones and
# those in `backquotes`), drive C's places and the EnvironmentFile.
section=$(awk '/^## The first day/ { on = 1; next } /^## / { on = 0 } on' "$readme")
[ -n "$section" ] || fail "README has no section 'The first day'"
mapfile -t lines < <({
  grep -E '^    orbdex( |$)' <<< "$section" | sed -E 's/^    //; s/ +# .*//'
  grep -oE '`orbdex( [^`]*)?`' <<< "$section" | tr -d '`'
} | awk '!seen[$0]++')
span() { grep -oE "\`$1\`" <<< "$section" | head -1 | tr -d '`'; }
env_name=$(span 'C:\\_DAT\\[^`]+')
home_place=$(span '~/[^`]*orbdex/C')
xdg_place=$(span '\$XDG_DATA_HOME/[^`]*orbdex/C')
not_found=$(grep -E '^    Error ' <<< "$section" | sed -E 's/^    //')
new_question=$(span 'Filename for New File:')
replace_question=$(span 'Confirm: Replace[^`]*')
for what in env_name home_place xdg_place not_found new_question replace_question; do
  [ -n "${!what}" ] || fail "README's first day no longer names its $what"
done

drive_line="" alone="" relative="" full=""
for line in "${lines[@]}"; do
  case $line in
    orbdex) alone=$line ;;
    "orbdex C:"*) drive_line=$line ;;
    "orbdex ~/"* | "orbdex /"*) full=$line ;;
    "orbdex "*) relative=$line ;;
  esac
done
for what in drive_line alone relative full; do
  [ -n "${!what}" ] || fail "README's first day has no command line for $what (it has: ${lines[*]})"
done

home=$dir/home
# A home where nothing of Orbdex exists, and two folders to start from.
fresh_home() {
  tm kill-session -t orbdex 2>/dev/null || true
  rm -rf "$home" "$dir/xdg" "$dir/a" "$dir/b"
  mkdir -p "$home" "$dir/a" "$dir/b"
}
# day FOLDER "COMMAND LINE" [VARIABLE=VALUE...]: the line typed into a
# shell in FOLDER (a script of that one line, so that ~ and quotes are the
# shell's), in an environment holding only what a login gives, with the
# built programs first on PATH as after an install.
day() {
  local folder=$1 line=$2
  shift 2
  printf '%s\n' "$line" > "$dir/typed"
  rm -f "$dir/status" "$dir/err"
  tm kill-session -t orbdex 2>/dev/null || true
  tm new-session -d -s orbdex -x 80 -y 25 \
    "cd '$folder' && env -i HOME='$home' PATH='$bindir:$PATH' TERM=xterm-256color LANG=C.UTF-8 $* bash --norc --noprofile '$dir/typed' 2> '$dir/err'; echo \$? > '$dir/status'; exec sleep 600"
}
title() { printf '%-17s%s' "$1" "$2"; }  # the title bar's name and counter
# Browse mode on record 1 of 1, whatever the name (a long one is written over).
browse_of_one() {
  wait_for "$bar"
  [ "$(row 1 | cut -c18-20)" = 1/1 ] && row 1 | grep -q 'Browse$' || fail "not record 1 of 1 in Browse mode: $(row 1)"
}
quits() {  # quits KEY WHAT: the key ends the program with status 0 and its sign-off
  keys "$1"
  [ "$(wait_status)" = 0 ] || fail "$2: status $(cat "$dir/status"): $(cat "$dir/err")"
  wait_for "Orbdex V1.0"
}
remembered() {  # remembered DRIVE-C-FOLDER NAME: the EnvironmentFile names NAME
  local env_file=$1/${env_name#C:\\}
  env_file=${env_file//\\//}
  [ -f "$env_file" ] || fail "no EnvironmentFile $env_file"
  [ "$(sed -n 2p "$env_file" | tr -d '\r')" = "$2" ] ||
    fail "the EnvironmentFile names '$(sed -n 2p "$env_file" | tr -d '\r')', not '$2'"
}
new_datafile() {  # new_datafile PATH: a new DataFile, shown: ten labels and one empty record
  [ "$(wc -l < "$1")" = 11 ] || fail "$1 is no new DataFile: $(wc -l < "$1") lines"
  expect_row 4 "Field 1:"
  expect_row 13 "Field10:"
}
ada() { { layout_header; rec "Ada Lovelace"; } > "$1"; }
drive_c=${home_place/#\~/$home}
drive_name=${drive_line#orbdex }
drive_file=$drive_c/${drive_name#C:}

# --- The drive C line on a fresh home: drive C and its _DAT folder made,
# the new DataFile on it shown; F10 quits; the EnvironmentFile names it.
fresh_home
day "$dir/a" "$drive_line"
wait_for "$(title "$drive_name" 1/1)"
[ -d "$drive_c/_DAT" ] || fail "'$drive_line' made no $drive_c/_DAT"
new_datafile "$drive_file"
quits F10 "'$drive_line'"
remembered "$drive_c" "$drive_name"
[ -z "$(ls -A "$dir/a")" ] || fail "'$drive_line' left files in the folder it started in: $(ls -A "$dir/a")"
ok

# --- `orbdex` alone, from another folder, opens it again and shows its
# first record; Alt+0 quits as F10 does.
ada "$drive_file"
day "$dir/b" "$alone"
wait_for "$(title "$drive_name" 1/1)"
expect_row 4 "Field 1: Ada Lovelace"
quits M-0 "'$alone' (Alt+0)"
ok

# --- The same first day where XDG_DATA_HOME names an absolute folder:
# drive C is made there, nothing in the home.
fresh_home
day "$dir/a" "$drive_line" XDG_DATA_HOME="$dir/xdg"
wait_for "$(title "$drive_name" 1/1)"
xdg_drive=${xdg_place/\$XDG_DATA_HOME/$dir/xdg}
new_datafile "$xdg_drive/${drive_name#C:}"
quits F10 "'$drive_line' with XDG_DATA_HOME"
remembered "$xdg_drive" "$drive_name"
[ ! -e "$home/.local" ] || fail "with XDG_DATA_HOME set, drive C was made in the home too"
ok

# --- A DOS spelling of the same kind (backslash, capitals) on a fresh home
# makes drive C too; on a drive C that holds cards.dat it opens that file.
fresh_home
day "$dir/a" "orbdex 'C:\CARDS.DAT'"
wait_for "$(title 'C:\CARDS.DAT' 1/1)"
new_datafile "$drive_c/CARDS.DAT"
quits F10 "'orbdex C:\\CARDS.DAT'"
fresh_home
mkdir -p "$drive_c/_DAT"
ada "$drive_c/cards.dat"
day "$dir/a" "orbdex 'C:\CARDS.DAT'"
wait_for "$(title 'C:\CARDS.DAT' 1/1)"
expect_row 4 "Field 1: Ada Lovelace"
quits F10 "'orbdex C:\\CARDS.DAT' on cards.dat"
[ "$(ls "$drive_c")" = "$(printf '_DAT\ncards.dat')" ] || fail "C:\\CARDS.DAT made a second file: $(ls "$drive_c")"
ok

# --- A drive C set in the environment is never made: the line is refused.
fresh_home
day "$dir/a" "$drive_line" ORBDEX_DRIVE_C="$dir/nodrive"
[ "$(wait_status)" = 2 ] || fail "'$drive_line' on a missing ORBDEX_DRIVE_C: status $(cat "$dir/status")"
[ "$(cat "$dir/err")" = "orbdex: $drive_name: Error 3:Path not found" ] || fail "missing ORBDEX_DRIVE_C: $(cat "$dir/err")"
[ ! -e "$dir/nodrive" ] && [ ! -e "$home/.local" ] || fail "a drive C set in the environment was made"
ok

# --- A relative name is remembered as given and found again from the same
# folder; from another folder it names no file there.
fresh_home
day "$dir/a" "$relative"
name=${relative#orbdex }
wait_for "$(title "$name" 1/1)"
new_datafile "$dir/a/$name"
quits F10 "'$relative'"
remembered "$drive_c" "$name"
ada "$dir/a/$name"
day "$dir/a" "$alone"
wait_for "$(title "$name" 1/1)"
expect_row 4 "Field 1: Ada Lovelace"
quits F10 "'$alone' after '$relative'"
day "$dir/b" "$alone"
wait_for "$not_found"
[ ! -e "$dir/b/$name" ] || fail "'$alone' from another folder made $name there"
ok

# --- A full name is found again from anywhere.
fresh_home
day "$dir/a" "$full"
name=${full#orbdex }
path=${name/#\~/$home}
browse_of_one
new_datafile "$path"
quits F10 "'$full'"
remembered "$drive_c" "$path"
ada "$path"
day "$dir/b" "$alone"
browse_of_one
expect_row 4 "Field 1: Ada Lovelace"
quits F10 "'$alone' after '$full'"
ok

# --- No FILE and no EnvironmentFile yet: the error, any key, the new-file
# question; the name typed makes a new DataFile. Then a name that holds
# records: the replace question, whose default keeps the file and asks for
# a name again; y replaces it.
fresh_home
day "$dir/a" "$alone"
wait_for "$not_found"
keys Space
wait_for "$new_question"
text cards.dat
keys Enter
wait_for "$(title cards.dat 1/1)"
new_datafile "$dir/a/cards.dat"
quits F10 "the first start's new DataFile"
remembered "$drive_c" cards.dat
fresh_home
ada "$dir/a/cards.dat"
cp "$dir/a/cards.dat" "$dir/ada.orig"
day "$dir/a" "$alone"
wait_for "$not_found"
keys Space
wait_for "$new_question"
text cards.dat
keys Enter
wait_for "$replace_question"
keys Enter
for _ in $(seq 1 $waits); do
  [ "$(screen | grep -cF "$new_question")" -ge 1 ] && ! screen | grep -qF "$replace_question" && break
  sleep 0.02
done
! screen | grep -qF "$replace_question" || fail "the replace question's default did not ask for the name again"
cmp -s "$dir/ada.orig" "$dir/a/cards.dat" || fail "the replace question's default changed cards.dat"
text cards.dat
keys Enter
wait_for "$replace_question"
text y
keys Enter
wait_for "$(title cards.dat 1/1)"
new_datafile "$dir/a/cards.dat"
quits F10 "the replaced DataFile"
ok

echo "first day: $passed steps as README says"
