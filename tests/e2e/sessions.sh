#!/usr/bin/env bash
# Closing the terminal and SIGTERM are normal ways to leave: in Browse mode,
# at a question, with an edit not yet saved, during a save and during a long
# sort. Each ends as Quit does (129 after a hang-up, 143 after SIGTERM), the
# EnvironmentFile naming the open DataFile, the DataFile as it was before
# the work that was cut short, and no temporary file beside it.
# Every case runs; the failures are listed at the end.
source "$(dirname "$0")/lib.sh"
env="$dir/C/_DAT/ORBDEX.ENV"
failures=()

# expect MESSAGE COMMAND...: the command must succeed; the case goes on either way.
expect() {
  local message=$1
  shift
  if ! "$@"; then failures+=("$case: $message"); echo "FAIL: $case: $message"; fi
}

{
  layout_header
  for name in Ada Grace Alan; do rec "$name"; done
} > cards.orig
awk -v FE="$FE" 'BEGIN {
  for (k = 1; k <= 10; k++) printf "10%s%d%s1%s%d%sField%2d:\r\n", FE, k + 3, FE, FE, k + 3, FE, k
  for (i = 0; i < 1000000; i++) printf "name %07d%scity %d\r\n", (i * 7919) % 1000000, FE, i % 97
}' > big.orig

# begin NAME DATAFILE: a fresh copy of the DataFile, remembered as the open one.
begin() {
  case=$1
  cp "$2.orig" "$2.dat"
  printf 'Orbdex V1.0 notice\r\n%s.dat\r\n\r\n' "$2" > "$env"
  start
  wait_for "$2.dat"
  pid=$(program_pid)
  panepid=$(tm display -p -t orbdex '#{pane_pid}')
  wait_for "$bar"
}

# The ways to end it. `closed` closes the terminal window itself.
# The pids are looked up before the work starts, so that a signal sent the
# moment the work has begun arrives while it runs.
pane=""
pid=""
panepid=""
closed() {
  pane=$panepid
  tm kill-session -t orbdex
}
hup() { kill -HUP "$pid"; }
term() { kill -TERM "$pid"; }

# ended STATUS DATAFILE: how the program ended, and what it left.
ended() {
  local status=none
  for _ in $(seq 1 $waits); do
    [ -s "$dir/status" ] && { status=$(cat "$dir/status"); break; }
    sleep 0.02
  done
  # The shell that outlived a closed window sleeps on; it is ours to end.
  [ -n "$pane" ] && kill "$pane" 2>/dev/null || true
  pane=""
  expect "exit status $status, not $1" [ "$status" = "$1" ]
  expect "the DataFile changed" cmp -s "$2.orig" "$2.dat"
  expect "a temporary file was left" [ -z "$(ls | grep -i -e '^orbdex\.tmp' -e '^obsort\.tmp')" ]
  if [ -e "$env" ]; then
    expect "the EnvironmentFile names '$(sed -n 2p "$env" | tr -d '\r')', not $2.dat" \
      [ "$(sed -n 2p "$env" | tr -d '\r')" = "$2.dat" ]
  else
    expect "no EnvironmentFile" false
  fi
  rm -f ./*.tmp* ./*.TMP*
}

# --- Browse mode: the window closed, SIGHUP, SIGTERM.
begin "Browse, window closed" cards; closed; ended 129 cards
begin "Browse, SIGHUP" cards; hup; ended 129 cards
begin "Browse, SIGTERM" cards; term; ended 143 cards

# --- An edit not yet saved is dropped.
begin "Edit, window closed" cards
keys F9; wait_for "1/3                Edit"
text "changed"; wait_for "Field 1: changedAda"
closed; ended 129 cards

# --- An open question counts as answered with Esc.
begin "Open question, SIGTERM" cards
keys F4; wait_for "Filename to Open:"
text "other.dat"; wait_for "Filename to Open:other.dat"
term; ended 143 cards

# --- The start-up's new-file question: no DataFile is open, so the
# EnvironmentFile stays as it was.
case="New-file question, SIGHUP"
printf 'Orbdex V1.0 notice\r\ngone.dat\r\n\r\n' > "$env"
cp "$env" env.before
start
wait_for "Error 2:File not found-Press <ESC>"
pid=$(program_pid)
keys Escape; wait_for "Filename for New File:"
hup
status=none
for _ in $(seq 1 $waits); do [ -s "$dir/status" ] && { status=$(cat "$dir/status"); break; }; sleep 0.02; done
expect "exit status $status, not 129" [ "$status" = 129 ]
expect "the EnvironmentFile changed" cmp -s env.before "$env"
expect "a DataFile was made" [ ! -e gone.dat ]

# --- During a save and during a long sort: each program stops itself at
# its first write of the temporary file (ORBDEX_PAUSE_AT), the signal is
# sent (or the window closed) while it stands there, and it goes on: the
# work is undone, the DataFile as it was, no temporary file left.
has_temp() { compgen -G "$1.*" > /dev/null; }
# interrupted HOW PREFIX: the work under way has stopped at its pause point.
interrupted() {
  wait_stopped "$pid"
  expect "no temporary file at the pause point" has_temp "$2"
  $1
  kill -CONT "$pid" 2> /dev/null || true
  ended "$([ "$1" = term ] && echo 143 || echo 129)" big
}
for how in term closed; do
  START_ENV="ORBDEX_PAUSE_AT=write:orbdex.tmp." begin "Save, $how" big
  keys F9; wait_for "1/1000000          Edit"
  text "zz"; wait_for "Field 1: zzname"
  keys F2
  interrupted $how orbdex.tmp
done
for how in term hup; do
  START_ENV="ORBDEX_PAUSE_AT=write:obsort.tmp." begin "Sort, $how" big
  keys F6 F6; wait_for " SORT BY "
  keys Down Enter
  interrupted $how obsort.tmp
done

# --- SIGINT and SIGQUIT stay the user break, as Ctrl-C is: the fatal path.
for sig in INT QUIT; do
  begin "SIG$sig" cards
  kill -$sig "$(program_pid)"
  wait_for "Fatal 255:Other-Press <ESC>"
  keys x
  status=none
  for _ in $(seq 1 $waits); do [ -s "$dir/status" ] && { status=$(cat "$dir/status"); break; }; sleep 0.02; done
  expect "exit status $status, not 255" [ "$status" = 255 ]
  expect "the DataFile changed" cmp -s cards.orig cards.dat
done

if [ ${#failures[@]} -gt 0 ]; then
  echo "e2e sessions: ${#failures[@]} failed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "e2e sessions: all passed"
