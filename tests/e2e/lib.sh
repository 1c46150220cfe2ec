# The prologue of every end-to-end script, `source "$(dirname "$0")/lib.sh"`
# with the program as the script's $1: a folder of its own with drive C
# and a working folder (the current one), a tmux server of its own, and the
# helpers that drive the real program there: start it, type, read the
# screen and its highlighted cells, wait for it to end.
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=$(mktemp -d /tmp/orbdex-e2e-XXXXXX)
sock="$dir/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/C/_DAT" "$dir/work"
cd "$dir/work"
passed=0
# How many looks of 20 ms a wait takes before it gives up: 15 s, for a
# machine busy with the rest of the suite (a wait ends as soon as what it
# waits for is there).
waits=750
FE=$'\xfe'
bar="Help   New..  Import..DelRec  EditFld"  # only Browse mode shows it

# The help file, beside the DataFiles.
with_help_file() { cp "$here/../../orbdex.hlp" "$dir/work/"; }
# The default LayoutHeader; `layout_header 2 City:` names field 2 City:.
layout_header() {
  local k name
  for k in 1 2 3 4 5 6 7 8 9 10; do
    name=$(printf 'Field%2d:' "$k")
    [ "$k" = "${1:-}" ] && name=$2
    printf '10%s%d%s1%s%d%s%s\r\n' "$FE" $((k + 3)) "$FE" "$FE" $((k + 3)) "$FE" "$name"
  done
}
# A record line: the values given, then empty ones up to ten.
rec() {
  local line="" i
  local -a v=("$@")
  for i in 0 1 2 3 4 5 6 7 8 9; do
    [ "$i" -gt 0 ] && line+=$FE
    line+=${v[$i]:-}
  done
  printf '%s\r\n' "$line"
}

tm() { tmux -S "$sock" "$@"; }
# A session that stays, so that the server does not exit (and race with the
# next start) each time the program's session is closed.
tm new-session -d -s keeper "sleep 3600"
screen() { tm capture-pane -p -t orbdex; }
# The text and the highlighted cells of the whole screen, for comparing
# screens (the colour codes themselves depend on how curses chose to draw).
screen_e() {
  screen
  tm capture-pane -p -e -N -t orbdex | python3 "$here/attrs.py"
}
row() { screen | sed -n "${1}p"; }
# One character a cell for row $1: '#' highlighted, '*' blinking, '.' not.
attrs() { tm capture-pane -p -e -N -t orbdex | python3 "$here/attrs.py" | sed -n "${1}p"; }
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen || true
  exit 1
}
ok() { passed=$((passed + 1)); }
# Waits until the screen shows the text.
wait_for() {
  for _ in $(seq 1 $waits); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.02
  done
  fail "never saw: $1"
}
# Waits until cells $2 of row $1 (a cut -c list) show the attributes $3.
wait_attrs() {
  for _ in $(seq 1 $waits); do
    [ "$(attrs "$1" | cut -c"$2")" = "$3" ] && return 0
    sleep 0.02
  done
  fail "row $1, cells $2: attributes '$(attrs "$1" | cut -c"$2")', not '$3'"
}
# Waits until the whole screen, attributes included, is $1 again.
wait_screen() {
  for _ in $(seq 1 $waits); do
    [ "$(screen_e)" = "$1" ] && return 0
    sleep 0.02
  done
  echo "--- expected:"
  printf '%s\n' "$1"
  fail "the screen is not as it was"
}
expect_row() { [ "$(row "$1" | sed 's/ *$//')" = "$2" ] || fail "row $1 is '$(row "$1")', not '$2'"; }
keys() { tm send-keys -t orbdex "$@"; }
text() { tm send-keys -t orbdex -l "$1"; }
# Bytes, as hex, exactly as given: what no key name or UTF-8 text can send.
bytes() { tm send-keys -t orbdex -H "$@"; }
# The program's process (the pane runs it under a shell).
program_pid() { pgrep -P "$(tm display -p -t orbdex '#{pane_pid}')" -x orbdex; }
# start [TERM] [LANG] [columns rows]. The shell around the program outlives
# a hang-up, to record the program's exit status; then the window stays,
# with what the program left on it, until the window is closed (cat ends
# when its terminal goes away, where a sleep would outlive the test). START_ENV holds more
# VARIABLE=value words for the program's environment
# (START_ENV="ORBDEX_PAUSE_AT=write:orbdex.tmp." start).
start() {
  local term=${1:-xterm-256color} lang=${2:-C.UTF-8} cols=${3:-80} rows=${4:-25}
  rm -f "$dir/status"
  tm kill-session -t orbdex 2>/dev/null || true
  tm new-session -d -s orbdex -x "$cols" -y "$rows" \
    "trap '' HUP; cd '$dir/work' && ${START_ENV:-} ORBDEX_DRIVE_C='$dir/C' LANG=$lang LC_ALL=$lang TERM=$term '$bin'; echo \$? > '$dir/status'; trap - HUP; exec cat > /dev/null"
}
# The exit status the program's shell wrote (to $dir/status, or to the
# file given), once it is there.
wait_status() {
  local file=${1:-$dir/status}
  for _ in $(seq 1 $waits); do
    [ -s "$file" ] && { cat "$file"; return 0; }
    sleep 0.02
  done
  fail "the program did not end (no $(basename "$file"))"
}
# Waits until process $1 has stopped itself (state T in /proc/PID/stat):
# it is at the pause point ORBDEX_PAUSE_AT named.
wait_stopped() {
  local stat
  for _ in $(seq 1 $waits); do
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || fail "process $1 ended before its pause point"
    stat=${stat##*) }
    [ "${stat%% *}" = T ] && return 0
    sleep 0.02
  done
  fail "process $1 never reached its pause point"
}
