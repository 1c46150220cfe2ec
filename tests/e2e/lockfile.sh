#!/usr/bin/env bash
# The DataFile's lock among real users: a user who may only read the
# owner's DataFile holds a `flock -s` on it and tries the lock file, while
# the owner saves an edit, deletes, appends, sorts and runs
# orbdex-import --append; every one succeeds. A second writer (the owner
# again, a member of the file's group) is refused while the first holds it.
# The lock file goes with the program; a killed one's is taken over by the
# next writer (and orbdex-check lists it, --clean removes it); one that
# another user made in a sticky folder is removed where the folder lets the
# owner, and refuses the file where it does not. Needs root (the users are
# others, by setpriv); skipped otherwise.
source "$(dirname "$0")/lib.sh"
# The programs still running when the script ends write their
# EnvironmentFiles as the terminal goes: the folder goes once they are gone.
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; for _ in $(seq 1 50); do rm -rf "$dir" 2>/dev/null && break; sleep 0.1; done' EXIT
if [ "$(id -u)" != 0 ]; then
  echo "lockfile: not tried (needs root, to run the users as other users)"
  exit 77
fi
for tool in setpriv flock; do
  if ! command -v $tool > /dev/null; then
    echo "lockfile: not tried (no $tool here)"
    exit 77
  fi
done
tools=$(dirname "$bin")
for p in orbdex orbdex-import orbdex-check; do cp "$tools/$p" "$dir/$p"; done
chmod 0755 "$dir" "$dir/orbdex" "$dir/orbdex-import" "$dir/orbdex-check"
owner=4201 reader=4202 mate=4203 team=4401
owner_is="setpriv --reuid=$owner --regid=$team --clear-groups"
reader_is="setpriv --reuid=$reader --regid=4402 --clear-groups"
mate_is="setpriv --reuid=$mate --regid=4403 --groups=$team"
as_owner() { $owner_is "$@"; }
as_reader() { $reader_is "$@"; }
as_mate() { $mate_is "$@"; }
# Each user's drive C, with its _DAT folder, for its EnvironmentFile.
for u in $owner $mate; do
  mkdir -p "$dir/C$u/_DAT"
  chown -R "$u" "$dir/C$u"
done
home="$dir/home"  # the owner's folder: only the owner writes it
mkdir -p "$home" "$dir/team" "$dir/pub" "$dir/mine"
chown $owner:$team "$home" "$dir/team" "$dir/mine"
chmod 0755 "$home"
chmod 2775 "$dir/team"  # the team's folder, writable by the group
chmod 1777 "$dir/pub"   # sticky, root's
chmod 1777 "$dir/mine"  # sticky, the owner's
{ layout_header; rec "Bo"; rec "Cy"; rec "Ada"; } > "$home/own.dat"
chown $owner:$team "$home/own.dat"
chmod 0644 "$home/own.dat"

lock_of() { printf '%s/.orbdex.lock.%x.%x' "$(dirname "$1")" "$(stat -c %d "$1")" "$(stat -c %i "$1")"; }
lock_files() { find "$1" -maxdepth 1 -name '.orbdex.lock.*' | wc -l; }
pane() { tm capture-pane -p -t "$1"; }
pane_wait() {
  for _ in $(seq 1 $waits); do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.02
  done
  echo "--- the screen of $1:"
  pane "$1"
  fail "$1 never showed: $2"
}
# Waits until `test` (a command) holds.
wait_until() {
  for _ in $(seq 1 $waits); do
    "$@" && return 0
    sleep 0.02
  done
  fail "never came to pass: $*"
}
# run_as SESSION USER FOLDER DATAFILE UID: Orbdex in a terminal of its own,
# as USER (a setpriv command) with the drive C of UID; its exit status goes
# to $dir/SESSION.status (the shell around it outlives a hang-up).
run_as() {
  rm -f "$dir/$1.status"
  tm kill-session -t "$1" 2> /dev/null || true
  tm new-session -d -s "$1" -x 80 -y 25 \
    "trap '' HUP; cd '$3' && ORBDEX_DRIVE_C='$dir/C$5' LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color $2 '$dir/orbdex' '$4'; echo \$? > '$dir/$1.status'; trap - HUP; exec cat > /dev/null"
}
status_of() { wait_status "$dir/$1.status"; }
pid_in() { pgrep -P "$(tm display -p -t "$1" '#{pane_pid}')" -x orbdex; }
title() { printf '%-17s%s' "$1" "$2"; }
has() { LC_ALL=C grep -qF -- "$2" "$1"; }

# The reader holds a shared flock on the DataFile from before the owner
# opens it, and keeps it to the end.
tm new-session -d -s readerlock "cd '$home' && $reader_is flock -s own.dat cat > /dev/null"
wait_until sh -c "! flock -n -x '$home/own.dat' true"
ok

# --- The owner opens it and works; the reader cannot even open the lock file.
run_as owner "$owner_is" "$home" own.dat $owner
pane_wait owner "$(title own.dat 1/3)"
lf=$(lock_of "$home/own.dat")
[ -f "$lf" ] || fail "no lock file beside the DataFile"
[ "$(stat -c '%a %u' "$lf")" = "200 $owner" ] || fail "the lock file is $(stat -c '%a %u' "$lf"), not 200 $owner"
! as_reader sh -c "exec 3>>'$lf'" 2> /dev/null || fail "the reader opened the lock file for writing"
! as_reader flock -n -s "$lf" true 2> /dev/null || fail "the reader locked the lock file"
ok
# An edit saved: record 1 gets a second field (and goes to the end).
tm send-keys -t owner F9
pane_wait owner "1/3                Edit"
tm send-keys -t owner Tab
tm send-keys -t owner -l "Oslo"
pane_wait owner "Field 2: Oslo"
tm send-keys -t owner F2
pane_wait owner "$(title own.dat 3/3)"
has "$home/own.dat" "Bo${FE}Oslo" || fail "the edit is not in the file"
# A delete (of that record).
tm send-keys -t owner F7 Enter
pane_wait owner "$(title own.dat 2/2)"
! has "$home/own.dat" "Bo${FE}" || fail "the record is not deleted"
# An append (F8), and a sort by field 1.
tm send-keys -t owner F8
pane_wait owner "$(title own.dat 3/3)"
[ "$(grep -c $'\r' "$home/own.dat")" = 13 ] || fail "F8 did not add a line"
tm send-keys -t owner F6 F6
pane_wait owner " SORT BY "
tm send-keys -t owner Enter
pane_wait owner "$(title own.dat 1/3)"
[ "$(tail -n 2 "$home/own.dat" | LC_ALL=C cut -c1-3 | LC_ALL=C tr -d '\r\n\376')" = "AdaCy" ] ||
  fail "the sort did not happen"
! pane owner | grep -q "Error" || fail "the owner was refused"
[ "$(lock_files "$home")" = 1 ] || fail "not one lock file beside the DataFile after the saves"
[ -f "$(lock_of "$home/own.dat")" ] || fail "the lock file is not the new file's"
ok

# --- A second writer is refused while the owner's program holds it: the
# owner again, on the command line, and orbdex-import --append.
run_as again "$owner_is" "$home" own.dat $owner
pane_wait again "orbdex: own.dat: Error 5:No File access"
[ "$(status_of again)" = 2 ] || fail "the second program did not end with status 2"
printf 'Dee\n' > "$dir/in.tsv"
chmod 0644 "$dir/in.tsv"
if as_owner "$dir/orbdex-import" --append --by-position -o "$home/own.dat" "$dir/in.tsv" 2> "$dir/err"; then
  fail "orbdex-import --append wrote a DataFile open in Orbdex"
fi
grep -qF "is open in Orbdex" "$dir/err" || fail "orbdex-import said: $(cat "$dir/err")"
ok
tm send-keys -t owner F10
[ "$(status_of owner)" = 0 ] || fail "the owner's program did not end as Quit does"
[ "$(lock_files "$home")" = 0 ] || fail "a lock file is left after the program ended"
# With the reader's flock still on it, the tool adds its record.
as_owner "$dir/orbdex-import" --append --by-position -o "$home/own.dat" "$dir/in.tsv" 2> "$dir/err" ||
  fail "orbdex-import --append was refused: $(cat "$dir/err")"
has "$home/own.dat" "Dee${FE}" || fail "orbdex-import did not add its record"
[ "$(lock_files "$home")" = 0 ] || fail "orbdex-import left a lock file"
ok

# --- A file of the team (0664): its member may write it, and is refused
# while the owner has it open; the lock file opens to the group alone.
{ layout_header; rec "Team"; } > "$dir/team/grp.dat"
chown $owner:$team "$dir/team/grp.dat"
chmod 0664 "$dir/team/grp.dat"
run_as owner "$owner_is" "$dir/team" grp.dat $owner
pane_wait owner "$(title grp.dat 1/1)"
glf=$(lock_of "$dir/team/grp.dat")
[ "$(stat -c '%a %g' "$glf")" = "220 $team" ] || fail "the team's lock file is $(stat -c '%a %g' "$glf")"
as_mate sh -c "exec 3>>'$glf'" || fail "the team's member cannot open the lock file"
! as_reader sh -c "exec 3>>'$glf'" 2> /dev/null || fail "the reader opened the team's lock file"
run_as matesession "$mate_is" "$dir/team" grp.dat $mate
pane_wait matesession "orbdex: grp.dat: Error 5:No File access"
[ "$(status_of matesession)" = 2 ] || fail "the member's program did not end with status 2"
tm send-keys -t owner F10
[ "$(status_of owner)" = 0 ] || fail "the owner's program did not end"
run_as matesession "$mate_is" "$dir/team" grp.dat $mate
pane_wait matesession "$(title grp.dat 1/1)"
tm send-keys -t matesession F8
pane_wait matesession "$(title grp.dat 2/2)"
tm send-keys -t matesession F10
[ "$(status_of matesession)" = 0 ] || fail "the member's program did not end"
[ "$(lock_files "$dir/team")" = 0 ] || fail "a lock file is left in the team's folder"
ok

# --- Killed, the program leaves its lock file; orbdex-check lists it, and
# the next writer takes it over (and removes it as it ends).
run_as owner "$owner_is" "$home" own.dat $owner
pane_wait owner "$(title own.dat 1/4)"
kill -KILL "$(pid_in owner)"
status_of owner > /dev/null
lf=$(lock_of "$home/own.dat")
[ -f "$lf" ] || fail "the killed program's lock file is gone"
set +e
as_owner "$dir/orbdex-check" "$home/own.dat" > "$dir/out"
checked=$?
set -e
[ "$checked" = 1 ] && grep -qF "a lock file that no running program holds lies where its saves go: $lf" "$dir/out" ||
  fail "orbdex-check said ($checked): $(cat "$dir/out")"
run_as owner "$owner_is" "$home" own.dat $owner
pane_wait owner "$(title own.dat 1/4)"
tm send-keys -t owner F8
pane_wait owner "$(title own.dat 5/5)"
tm send-keys -t owner F10
[ "$(status_of owner)" = 0 ] || fail "the owner's program did not end"
[ "$(lock_files "$home")" = 0 ] || fail "the lock file taken over is left"
run_as owner "$owner_is" "$home" own.dat $owner
pane_wait owner "$(title own.dat 1/5)"
kill -KILL "$(pid_in owner)"
status_of owner > /dev/null
as_owner "$dir/orbdex-check" --clean "$home/own.dat" > "$dir/out" || fail "orbdex-check --clean: $(cat "$dir/out")"
grep -qF "removed $lf" "$dir/out" || fail "orbdex-check --clean said: $(cat "$dir/out")"
[ "$(lock_files "$home")" = 0 ] || fail "orbdex-check --clean left the lock file"
ok

# --- A lock file that another user made first, in a sticky folder: not
# trusted. Where the folder is root's, the owner may not remove it, and
# the file is refused; where the folder is the owner's, it is removed and
# the owner's program opens the file.
for folder in pub mine; do
  { layout_header; rec "Sq"; } > "$dir/$folder/sq.dat"
  chown $owner:$team "$dir/$folder/sq.dat"
  chmod 0644 "$dir/$folder/sq.dat"
  squat=$(lock_of "$dir/$folder/sq.dat")
  as_reader sh -c "umask 0; : > '$squat'"
  tm new-session -d -s "squat$folder" "$reader_is flock -s '$squat' cat > /dev/null"
  wait_until sh -c "! flock -n -x '$squat' true"
done
run_as owner "$owner_is" "$dir/pub" sq.dat $owner
pane_wait owner "Error 5:No File access-Press <ESC>"
tm send-keys -t owner Escape
pane_wait owner "Filename for New File:"
tm kill-session -t owner
status_of owner > /dev/null
[ "$(stat -c %u "$(lock_of "$dir/pub/sq.dat")")" = $reader ] || fail "the squatted lock file changed"
run_as owner "$owner_is" "$dir/mine" sq.dat $owner
pane_wait owner "$(title sq.dat 1/1)"
tm send-keys -t owner F8
pane_wait owner "$(title sq.dat 2/2)"
[ "$(stat -c '%a %u' "$(lock_of "$dir/mine/sq.dat")")" = "200 $owner" ] || fail "the squat was not replaced by the owner's lock file"
tm send-keys -t owner F10
[ "$(status_of owner)" = 0 ] || fail "the owner's program did not end"
[ "$(lock_files "$dir/mine")" = 0 ] || fail "a lock file is left in the owner's sticky folder"
ok
echo "lockfile: $passed passed"
