#!/usr/bin/env bash
# The command line through the real binary: options first, then the
# terminal, then FILE, every refusal a line on standard error before the
# screen starts, with nothing written; --version, a bad option and a
# standard output that cannot be written alike for orbdex and the tools;
# the first day of an installed copy: drive C made at its default place,
# the DataFile remembered; and the first start's question left by Ctrl-C.
source "$(dirname "$0")/lib.sh"
datafile() {
  layout_header
  rec "Ada Lovelace"
}
env_file="$dir/C/_DAT/ORBDEX.ENV"

# --- Without a terminal: --help, --version, bad command lines, for orbdex
# and its companion programs alike.
tools_dir=$(dirname "$bin")
out=$("$bin" --help) || fail "--help: status $?"
grep -qxF "Usage: orbdex [--] [FILE]" <<< "$out" || fail "--help: $out"
grep -qE '^  -h, --help ' <<< "$out" || fail "--help does not list -h"
for p in orbdex orbdex-import orbdex-export orbdex-check; do
  exe="$tools_dir/$p"
  [ "$("$exe" --version)" = "$p (Orbdex) V1.0
(c) 2026 The Orbdex developers" ] || fail "$p --version: $("$exe" --version)"
  for bad in "--bogus" "-x" "--version=1"; do
    set +e
    "$exe" "$bad" a.dat > out.txt 2> err.txt
    status=$?
    set -e
    [ "$status" = 2 ] || fail "$p '$bad': status $status, not 2"
    [ ! -s out.txt ] || fail "$p '$bad': standard output: $(cat out.txt)"
    { [ "$(wc -l < err.txt)" = 2 ] && [ "$(sed -n 2p err.txt)" = "Try '$p --help' for more information." ] &&
      grep -qE "^$p: (unknown option '${bad%=*}'|option '${bad%=*}' doesn't allow an argument)\$" err.txt; } ||
      fail "$p '$bad' says: $(cat err.txt)"
  done
  # A level of the fast scans that no program knows, even before --help.
  set +e
  ORBDEX_CPU=avx512 "$exe" --help > out.txt 2> err.txt
  status=$?
  set -e
  { [ "$status" = 2 ] && [ ! -s out.txt ] && [ "$(cat err.txt)" = "$p: ORBDEX_CPU: unknown level 'avx512' (portable, sse2, avx2)
Try '$p --help' for more information." ]; } || fail "$p ORBDEX_CPU=avx512: status $status: $(cat err.txt)"
  ORBDEX_CPU=portable "$exe" --version > /dev/null || fail "$p ORBDEX_CPU=portable --version: status $?"
done
set +e
"$bin" a.dat b.dat 2> err.txt
status=$?
set -e
{ [ "$status" = 2 ] && [ "$(cat err.txt)" = "orbdex: one FILE at a time ('b.dat' is one too many)
Try 'orbdex --help' for more information." ]; } || fail "two FILEs: status $status: $(cat err.txt)"
[ ! -e a.dat ] && [ ! -e "$env_file" ] || fail "a bad command line wrote a file"
ok

# --- A standard output that cannot be written: every program says so with
# the reason, exit status 2; the tools' own output too (findings, records,
# a DataFile written to "-").
datafile > cards.dat
printf 'x\r\n' >> cards.dat  # a finding for orbdex-check
printf 'Ada\t555\n' > in.tsv
while IFS='|' read -r p args; do
  set +e
  # shellcheck disable=SC2086
  "$tools_dir/$p" $args > /dev/full 2> err.txt
  status=$?
  set -e
  [ "$status" = 2 ] || fail "$p $args > /dev/full: status $status, not 2"
  grep -qF "$p: standard output: No space left on device" err.txt || fail "$p $args > /dev/full says: $(cat err.txt)"
done << 'EOF'
orbdex|--help
orbdex|--version
orbdex-import|--help
orbdex-import|--version
orbdex-import|--format tsv -o - in.tsv
orbdex-export|--help
orbdex-export|--version
orbdex-export|cards.dat
orbdex-export|--format vcard cards.dat
orbdex-check|--help
orbdex-check|--version
orbdex-check|cards.dat
EOF
rm -f cards.dat in.tsv
ok

# --- In a terminal: run "orbdex ARGS" in its own window; its standard error
# and status go to files.
run() {
  rm -f "$dir/status" "$dir/err"
  tm kill-session -t orbdex 2>/dev/null || true
  tm new-session -d -s orbdex -x 80 -y 25 \
    "cd '$dir/work' && ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=${TERM_FOR:-xterm-256color} ${PAUSE_AT:+ORBDEX_PAUSE_AT='$PAUSE_AT'} '$bin' $* 2> '$dir/err'; echo \$? > '$dir/status'; exec sleep 600"
}
# Waits until the program stands still at its pause point (state T).
wait_stopped() {
  local pid=""
  for _ in $(seq 1 $waits); do
    pid=$(program_pid || true)
    [ -n "$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = T ] && { echo "$pid"; return 0; }
    sleep 0.02
  done
  fail "the program never stopped at its pause point"
}
refused() {  # refused "ARGS" "message"
  run "$1"
  [ "$(wait_status)" = 2 ] || fail "orbdex $1: status $(cat "$dir/status"), not 2"
  [ "$(cat "$dir/err")" = "$2" ] || fail "orbdex $1: '$(cat "$dir/err")', not '$2'"
}

datafile > cards.dat
cp cards.dat cards.orig
printf 'just a note\r\n' > short.txt
mkdir -p folder.dat
printf 'Orbdex V1.0 notice\r\nother.dat\r\nmy.hlp\r\n' > "$env_file"
cp "$env_file" env.orig

refused short.txt "orbdex: short.txt: Not a DataFile: fewer than 10 lines"
refused folder.dat "orbdex: folder.dat: Error 5:No File access"
refused nodir/new.dat "orbdex: nodir/new.dat: Error 3:Path not found"
[ ! -e nodir ] || fail "a missing folder was made"
cmp -s env.orig "$env_file" || fail "a refused FILE changed the EnvironmentFile"
cmp -s short.txt <(printf 'just a note\r\n') || fail "the file that is no DataFile changed"
# The terminal is looked at before FILE: a new name is not made.
TERM_FOR=dumb run fresh.dat
[ "$(wait_status)" = 1 ] || fail "TERM=dumb: status $(cat "$dir/status"), not 1"
[ ! -e fresh.dat ] || fail "TERM=dumb made the new file"
ok

# --- An existing DataFile: opened, remembered as given; the help file name
# is still the EnvironmentFile's.
run cards.dat
wait_for "cards.dat        1/1              Browse"
expect_row 4 "Field 1: Ada Lovelace"
# A second program is refused the same file.
tm new-session -d -s second -x 80 -y 25 \
  "cd '$dir/work' && ORBDEX_DRIVE_C='$dir/C' TERM=xterm-256color '$bin' ./CARDS.DAT 2> '$dir/err2'; echo \$? > '$dir/status2'; exec sleep 600"
for _ in $(seq 1 $waits); do [ -s "$dir/status2" ] && break; sleep 0.02; done
[ "$(cat "$dir/status2")" = 2 ] || fail "the second program: status $(cat "$dir/status2" 2>/dev/null)"
[ "$(cat "$dir/err2")" = "orbdex: ./CARDS.DAT: Error 5:No File access" ] || fail "the second program: $(cat "$dir/err2")"
tm kill-session -t second
keys F10
[ "$(wait_status)" = 0 ] || fail "Quit: status $(cat "$dir/status")"
[ "$(sed -n 2p "$env_file" | tr -d '\r')" = cards.dat ] || fail "the EnvironmentFile does not name cards.dat"
[ "$(sed -n 3p "$env_file" | tr -d '\r')" = my.hlp ] || fail "the help file name was lost"
cmp -s cards.orig cards.dat || fail "opening cards.dat changed it"
ok

# --- A new name: made as F3 makes a new DataFile; "--" ends the options.
run -- -new.dat
wait_for "-new.dat         1/1              Browse"
keys F10
[ "$(wait_status)" = 0 ] || fail "Quit after a new FILE"
[ "$(wc -l < ./-new.dat)" = 11 ] || fail "-new.dat is not a new DataFile"
ok

# --- A new name is made only where nothing stands. Held at the moment
# NEW.dat is made, the program lets a `>>` writer make the file and write a
# line first: let go, it says Error 5 (nobody can be asked here) and the
# line is there, alone; no temporary file is left.
cp "$env_file" env.before
PAUSE_AT=create:NEW.dat run NEW.dat
pid=$(wait_stopped)
[ ! -e NEW.dat ] || fail "NEW.dat was there before the program made it"
printf 'their line\r\n' >> NEW.dat
kill -CONT "$pid"
[ "$(wait_status)" = 2 ] || fail "NEW.dat taken meanwhile: status $(cat "$dir/status"), not 2"
[ "$(cat "$dir/err")" = "orbdex: NEW.dat: Error 5:No File access" ] || fail "NEW.dat taken meanwhile: $(cat "$dir/err")"
cmp -s NEW.dat <(printf 'their line\r\n') || fail "the >> writer's line was lost: $(od -c NEW.dat | head -3)"
! compgen -G "orbdex.tmp*" > /dev/null || fail "a temporary file was left"
# A file-size limit is a full disk: its code and text on
# standard error, and no file at all.
# Only the program runs under the limit; its standard error goes through a
# pipe, which the limit does not touch.
cat > "$dir/limited.sh" << EOF
cd '$dir/work'
(ulimit -f 0; ORBDEX_DRIVE_C='$dir/C' TERM=xterm-256color exec '$bin' LIMITED.dat) 2>&1 >/dev/tty | cat > '$dir/err3'
echo "\${PIPESTATUS[0]}" > '$dir/status3'
exec sleep 600
EOF
tm new-session -d -s limited -x 80 -y 25 "bash '$dir/limited.sh'"
[ "$(wait_status "$dir/status3")" = 2 ] || fail "a file-size limit: status $(cat "$dir/status3"), not 2"
[ "$(cat "$dir/err3")" = "orbdex: LIMITED.dat: Error 101:Disk write error" ] || fail "a file-size limit: $(cat "$dir/err3")"
[ ! -e LIMITED.dat ] || fail "a file-size limit left LIMITED.dat"
! compgen -G "orbdex.tmp*" > /dev/null || fail "a file-size limit left a temporary file"
tm kill-session -t limited
# A link that reaches nothing is no place to make a file: nothing appears
# where it points.
ln -s "$dir/work/pointed.dat" dangling.dat
refused dangling.dat "orbdex: dangling.dat: Error 5:No File access"
[ ! -e pointed.dat ] || fail "a file was made where a dangling link points"
cmp -s env.before "$env_file" || fail "a refused new name changed the EnvironmentFile"
ok

# --- The first day of an installed copy: no ORBDEX_DRIVE_C, a fresh HOME,
# a DataFile named from any folder; the next start finds it again.
home="$dir/home"
mkdir -p "$home" "$dir/elsewhere"
datafile > "$home/cards.dat"
first_day() {
  rm -f "$dir/status"
  tm kill-session -t orbdex 2>/dev/null || true
  tm new-session -d -s orbdex -x 80 -y 25 \
    "cd '$dir/elsewhere' && env -u ORBDEX_DRIVE_C HOME='$home' TERM=xterm-256color '$bin' $*; echo \$? > '$dir/status'; exec sleep 600"
}
first_day "$home/cards.dat"
wait_for "Ada Lovelace"
[ -d "$home/.local/share/orbdex/C/_DAT" ] || fail "drive C's folders were not made"
keys F10
[ "$(wait_status)" = 0 ] || fail "the first day's Quit"
[ "$(sed -n 2p "$home/.local/share/orbdex/C/_DAT/ORBDEX.ENV" | tr -d '\r')" = "$home/cards.dat" ] ||
  fail "the first day's DataFile was not remembered"
first_day
wait_for "Ada Lovelace"
keys F10
[ "$(wait_status)" = 0 ] || fail "the second day's Quit"
ok

# --- A first start without FILE: the question for a new DataFile comes
# back after Esc, and Ctrl-C is the way out (Fatal 255, exit status 255),
# with no file written.
rm -f "$env_file"
mkdir -p "$dir/empty"
tm kill-session -t orbdex 2>/dev/null || true
rm -f "$dir/status"
tm new-session -d -s orbdex -x 80 -y 25 \
  "cd '$dir/empty' && ORBDEX_DRIVE_C='$dir/C' TERM=xterm-256color '$bin'; echo \$? > '$dir/status'; exec sleep 600"
wait_for "Error 2:File not found-Press <ESC>"
keys x
wait_for "Filename for New File:"
text "abc"
wait_for "Filename for New File:abc"
keys Escape
for _ in $(seq 1 $waits); do
  [ "$(row 1 | sed 's/ *$//')" = "Filename for New File:" ] && break
  sleep 0.02
done
[ "$(row 1 | sed 's/ *$//')" = "Filename for New File:" ] || fail "Esc did not ask again"
keys C-c
wait_for "Fatal 255:Other-Press <ESC>"
keys x
[ "$(wait_status)" = 255 ] || fail "Ctrl-C at the first question: status $(cat "$dir/status")"
[ ! -e "$env_file" ] || fail "Ctrl-C at the first question wrote the EnvironmentFile"
[ -z "$(ls -A "$dir/empty")" ] || fail "Ctrl-C at the first question left files: $(ls -A "$dir/empty")"
ok

echo "e2e command line: $passed groups passed"
