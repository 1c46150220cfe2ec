#!/usr/bin/env bash
# The real binary in a real terminal: start, make a file, move, quit, start again.
set -euo pipefail
bin=$(realpath "$1")
dir=$(mktemp -d /tmp/orbdex-e2e-XXXXXX)
sock="$dir/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/C/_DAT" "$dir/work"

tm() { tmux -S "$sock" "$@"; }
screen() { tm capture-pane -p -t orbdex; }
fail() { echo "FAIL: $*"; echo "--- screen:"; screen || true; exit 1; }
# Waits until the screen shows the text.
wait_for() {
  for _ in $(seq 1 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "never saw: $1"
}
start() {
  rm -f "$dir/status"
  tm new-session -d -s orbdex -x 80 -y 25 \
    "cd '$dir/work' && ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color '$bin'; echo \$? > '$dir/status'; sleep 60"
}
wait_status() {
  for _ in $(seq 1 100); do
    [ -s "$dir/status" ] && return 0
    sleep 0.05
  done
  fail "the program did not end"
}

start
wait_for "Error 2:File not found-Press <ESC>"
tm send-keys -t orbdex Escape
wait_for "Filename for New File:"
tm send-keys -t orbdex -l "cards.dat"
tm send-keys -t orbdex Enter
wait_for "cards.dat        1/1              Browse"
screen | grep -qF "═════════════ Orbdex V1.0 ══════════════" || fail "body line"
screen | grep -qF "Field10:" || fail "labels"
# The key bar is highlighted: black on light grey, or reverse video.
tm capture-pane -p -e -t orbdex | sed -n 15p | grep -qE $'\e\\[(30;47|7|47|30m\e\\[47)' || fail "key bar not highlighted"
tm send-keys -t orbdex Tab Right Left F10
wait_status
[ "$(cat "$dir/status")" = 0 ] || fail "exit status $(cat "$dir/status")"
screen | grep -qF "Orbdex V1.0 (c) 2026 The Orbdex developers" || fail "sign-off"
printf 'Orbdex V1.0 (c) 2026 The Orbdex developers\r\ncards.dat\r\n\r\n' | cmp - "$dir/C/_DAT/ORBDEX.ENV" || fail "EnvironmentFile"
[ "$(wc -l < "$dir/work/cards.dat")" = 11 ] || fail "DataFile lines"
tm kill-session -t orbdex

# The next start opens the same file; Ctrl-C is the user break.
start
wait_for "cards.dat        1/1              Browse"
tm send-keys -t orbdex C-c
wait_for "Fatal 255:Other-Press <ESC>"
tm send-keys -t orbdex x
wait_status
[ "$(cat "$dir/status")" = 255 ] || fail "break status $(cat "$dir/status")"
[ ! -e "$dir/C/_DAT/ORBDEX.ENV" ] || fail "EnvironmentFile kept after a fatal end"
echo "e2e smoke: 1 passed, 0 failed"
