#!/usr/bin/env bash
# Two real users in two real terminals on one DataFile: one who may only
# read it opens it first and holds no lock, so its owner opens it after and
# writes; the reader's next move shows the owner's save, and a write of the
# reader's is refused (Error 5), the file as the owner left it. Then a
# shared sticky folder, where another user's links never reach a user's
# own DataFile. Needs root (the users are others, by setpriv); skipped
# otherwise.
source "$(dirname "$0")/lib.sh"
if [ "$(id -u)" != 0 ]; then
  echo "shared: not tried (needs root, to run the reader as another user)"
  exit 77
fi
if ! command -v setpriv > /dev/null; then
  echo "shared: not tried (no setpriv here, to run the reader as another user)"
  exit 77
fi
# The reader runs a copy of the program where any user may run it, in
# folders any user may pass through; the DataFile is the owner's (root's),
# readable by all.
cp "$bin" "$dir/orbdex"
chmod 0755 "$dir" "$dir/orbdex"
chmod 0777 "$dir/work" "$dir/C" "$dir/C/_DAT"
{ layout_header; rec "Ada"; } > shared.dat
chmod 0644 shared.dat
printf 'Orbdex V1.0 notice\r\nshared.dat\r\n\r\n' > "$dir/C/_DAT/ORBDEX.ENV"

reader_screen() { tm capture-pane -p -t reader; }
reader_wait_for() {
  for _ in $(seq 1 $waits); do
    reader_screen | grep -qF -- "$1" && return 0
    sleep 0.02
  done
  echo "--- the reader's screen:"
  reader_screen
  fail "the reader never saw: $1"
}
tm new-session -d -s reader -x 80 -y 25 \
  "cd '$dir/work' && ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color setpriv --reuid=4200 --regid=4400 --clear-groups '$dir/orbdex' shared.dat; exec sleep 600"
reader_wait_for "shared.dat       1/1              Browse"
ok

# The owner opens the file the reader has open, and adds a record.
start
wait_for "shared.dat       1/1              Browse"
keys F8
wait_for "shared.dat       2/2              Browse"
ok

# The reader's move (past its last record, as it knows them) reads the
# owner's save anew; the next one reaches the owner's record; its F8 is
# refused.
tm send-keys -t reader Right
reader_wait_for "DataFile changed: read anew"
reader_wait_for "shared.dat       1/2              Browse"
tm send-keys -t reader Right
reader_wait_for "shared.dat       2/2              Browse"
tm send-keys -t reader F8
reader_wait_for "Error 5:No File access-Press <ESC>"
tm send-keys -t reader Escape F10
keys F10
wait_status > /dev/null
[ "$(grep -c $'\r' shared.dat)" = 12 ] || fail "the DataFile holds $(grep -c $'\r' shared.dat) lines, not 12"
ok

# --- A shared sticky folder (as /tmp is): the user (4100) makes new
# DataFiles there while another user (4200) swaps names for links to the
# user's own DataFile, at the question and at the moment the file is made.
# The user's DataFile stays byte for byte, a link that reaches nothing makes
# no file where it points, and another user's link is never followed.
shared="$dir/shared"
mkdir "$shared"
chmod 1777 "$shared"
{ layout_header; rec "Mine"; } > mine.dat
cp mine.dat mine.orig
chown 4100:4100 mine.dat
other() { (cd "$shared" && setpriv --reuid=4200 --regid=4200 --clear-groups sh -c "$1"); }
user_screen() { tm capture-pane -p -t user; }
user_wait_for() {
  for _ in $(seq 1 $waits); do
    user_screen | grep -qF -- "$1" && return 0
    sleep 0.02
  done
  echo "--- the user's screen:"
  user_screen
  fail "the user never saw: $1"
}
user_keys() { tm send-keys -t user "$@"; }
# The user's program, on its own DataFile, held at the moment a file whose
# name holds $1 is made when $1 is given.
user_start() {
  rm -f "$dir/user_status" "$dir/user_err"
  tm kill-session -t user 2>/dev/null || true
  tm new-session -d -s user -x 80 -y 25 \
    "cd '$dir/work' && ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color ${1:+ORBDEX_PAUSE_AT=create:$1} setpriv --reuid=4100 --regid=4100 --clear-groups '$dir/orbdex' ${2:-mine.dat} 2> '$dir/user_err'; echo \$? > '$dir/user_status'; exec sleep 600"
}
user_pid() { pgrep -P "$(tm display -p -t user '#{pane_pid}')" -x orbdex; }
user_stopped() {
  local pid=""
  for _ in $(seq 1 $waits); do
    pid=$(user_pid || true)
    [ -n "$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = T ] && { echo "$pid"; return 0; }
    sleep 0.02
  done
  fail "the user's program never stopped at its pause point"
}
kept() {
  cmp -s mine.orig mine.dat || fail "$1: the user's DataFile changed"
  [ ! -L mine.dat ] && [ "$(stat -c %u mine.dat)" = 4100 ] || fail "$1: the user's DataFile is no longer the user's own file"
  ! compgen -G "$shared/orbdex.tmp*" > /dev/null || fail "$1: a temporary file was left"
}

# At the question: the other user's file, which the user agreed to replace,
# is swapped for a link to the user's DataFile before the answer.
printf 'their line\r\n' > "$shared/new.dat"
chown 4200:4200 "$shared/new.dat"
chmod 0666 "$shared/new.dat"
user_start
user_wait_for "mine.dat         1/1              Browse"
user_keys F3
user_wait_for "Filename for New File:"
tm send-keys -t user -l "$shared/new.dat"
user_keys Enter
user_wait_for "Confirm: Replace existing file (y/n)? n"
other "rm new.dat && ln -s '$dir/work/mine.dat' new.dat"
user_keys y Enter
user_wait_for "Error 5:No File access-Press <ESC>"
kept "a link swapped in at the question"
[ "$(readlink "$shared/new.dat")" = "$dir/work/mine.dat" ] || fail "the other user's link was replaced"
ok

# At the create: a free name, and the other user's link to the user's
# DataFile made at the very moment the program makes the file; then a link
# that reaches nothing.
for target in "$dir/work/mine.dat" "$dir/work/pointed.dat"; do
  user_keys Escape
  user_start new2.dat
  user_wait_for "mine.dat         1/1              Browse"
  user_keys F3
  user_wait_for "Filename for New File:"
  tm send-keys -t user -l "$shared/new2.dat"
  user_keys Enter
  pid=$(user_stopped)
  other "ln -s '$target' new2.dat"
  kill -CONT "$pid"
  user_wait_for "Error 5:No File access-Press <ESC>"
  kept "a link to $target made at the create"
  [ ! -e "$dir/work/pointed.dat" ] || fail "a file was made where the dangling link points"
  rm -f "$shared/new2.dat"
done
ok

# The command line, on the other user's link: refused before the screen
# starts (not opened through the shared name, not made where it points).
for target in "$dir/work/mine.dat" "$dir/work/pointed.dat"; do
  other "ln -s '$target' new3.dat"
  user_start "" "$shared/new3.dat"
  for _ in $(seq 1 $waits); do [ -s "$dir/user_status" ] && break; sleep 0.02; done
  [ "$(cat "$dir/user_status")" = 2 ] || fail "orbdex on the other user's link: status $(cat "$dir/user_status")"
  [ "$(cat "$dir/user_err")" = "orbdex: $shared/new3.dat: Error 5:No File access" ] ||
    fail "orbdex on the other user's link: $(cat "$dir/user_err")"
  kept "the command line on a link to $target"
  [ ! -e "$dir/work/pointed.dat" ] || fail "a file was made where the dangling link points"
  rm -f "$shared/new3.dat"
done
tm kill-session -t user
ok
echo "shared: $passed passed"
