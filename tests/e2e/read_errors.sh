#!/usr/bin/env bash
# A file whose read fails (EIO: /proc/self/mem reads so from its first byte)
# ends the program through its handlers before the screen starts as after
# it: as FILE on the command line, a line with the result code and its text
# on standard error, exit status 2, nothing written; named by the
# EnvironmentFile, the fatal report on the screen and its exit status.
source "$(dirname "$0")/lib.sh"
env_file="$dir/C/_DAT/ORBDEX.ENV"
bad=/proc/self/mem
head -c1 "$bad" > /dev/null 2>&1 && { echo "read_errors: $bad reads here: not tried"; exit 77; }

run() {
  rm -f "$dir/status" "$dir/err"
  tm kill-session -t orbdex 2>/dev/null || true
  tm new-session -d -s orbdex -x 80 -y 25 \
    "cd '$dir/work' && ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 TERM=xterm-256color '$bin' $* 2> '$dir/err'; echo \$? > '$dir/status'; exec sleep 600"
}

# --- As FILE: refused before the screen starts, the EnvironmentFile as it was.
printf 'Orbdex V1.0 notice\r\nother.dat\r\n\r\n' > "$env_file"
cp "$env_file" env.orig
run "$bad"
[ "$(wait_status)" = 2 ] || fail "orbdex $bad: status $(cat "$dir/status"): $(cat "$dir/err")"
[ "$(cat "$dir/err")" = "orbdex: $bad: Error 100:Disk read error" ] || fail "orbdex $bad says: $(cat "$dir/err")"
cmp -s env.orig "$env_file" || fail "a FILE whose read failed changed the EnvironmentFile"
[ -z "$(ls -A "$dir/work" | grep -v '^env.orig$')" ] || fail "a FILE whose read failed left files: $(ls -A "$dir/work")"
ok

# --- Named by the EnvironmentFile: the fatal end on the screen.
printf 'Orbdex V1.0 notice\r\n%s\r\n\r\n' "$bad" > "$env_file"
run
wait_for "Fatal 100:Disk read error-Press <ESC>"
keys Escape
[ "$(wait_status)" = 100 ] || fail "the EnvironmentFile's $bad: status $(cat "$dir/status")"
ok

echo "read errors: $passed cases passed"
