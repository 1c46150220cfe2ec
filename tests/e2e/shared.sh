#!/usr/bin/env bash
# Two real users in two real terminals on one DataFile: one who may only
# read it opens it first and holds no lock, so its owner opens it after and
# writes; the reader's next move shows the owner's save, and a write of the
# reader's is refused (Error 5), the file as the owner left it. Needs root
# (the reader is another user, by setpriv); skipped otherwise.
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
echo "shared: $passed passed"
