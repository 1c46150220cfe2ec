#!/usr/bin/env bash
# Limits the system sets on the real program. A file-size limit (ulimit -f)
# is a full disk: SIGXFSZ is ignored, the save or the append fails with
# code 101 through the fatal path, the DataFile stays whole (never half a
# record line), no temporary file is left and the terminal is restored.
# An address space too small for the work (ulimit -v) is a clear fatal end
# with the DataFile whole.
source "$(dirname "$0")/lib.sh"

# About 400 KB: more than the file-size limit below.
awk -v FE="$FE" 'BEGIN {
  for (k = 1; k <= 10; k++) printf "10%s%d%s1%s%d%sField%2d:\r\n", FE, k + 3, FE, FE, k + 3, FE, k
  for (i = 0; i < 8000; i++) printf "name %05d%scity %d%sstreet of some length %d\r\n", i, FE, i % 97, FE, i
}' > limit.orig

# start_limited LIMIT FILE: the program under `ulimit LIMIT` on FILE; the
# shell around it records its exit status and then the terminal's modes.
start_limited() {
  rm -f "$dir/status" "$dir/stty"
  tm kill-session -t orbdex 2>/dev/null || true
  tm new-session -d -s orbdex -x 80 -y 25 \
    "cd '$dir/work' && ORBDEX_DRIVE_C='$dir/C' LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color bash -c 'ulimit $1; exec \"\$0\" \"\$1\"' '$bin' '$2'; echo \$? > '$dir/status'; stty -a > '$dir/stty'; exec sleep 600"
}

# fatal_end NAME STATUS: the fatal row, then the program ends with STATUS,
# the DataFile as it was, no temporary file, the terminal in its own modes.
fatal_end() {
  local status
  status=$(wait_status)
  [ "$status" = "$2" ] || fail "$1: exit status $status, not $2"
  cmp -s limit.orig limit.dat || fail "$1: the DataFile changed"
  ! compgen -G "orbdex.tmp*" > /dev/null || fail "$1: a temporary file was left"
  for _ in $(seq 1 100); do [ -s "$dir/stty" ] && break; sleep 0.02; done
  grep -qw icanon "$dir/stty" && grep -qw echo "$dir/stty" || fail "$1: the terminal was left raw"
  ok
}

# An edit save writes a whole new file: it reaches the limit on the way.
cp limit.orig limit.dat
start_limited "-f 100" limit.dat
wait_for "1/8000"
keys F9; wait_for "1/8000             Edit"
text "x"; keys F2
wait_for "Fatal 101:Out of disk space-Press <ESC>"
keys Escape
fatal_end "save past the file-size limit" 101

# F8 appends to a file already past the limit: its first byte is refused.
cp limit.orig limit.dat
start_limited "-f 100" limit.dat
wait_for "1/8000"
keys F8
wait_for "Fatal 101:Out of disk space-Press <ESC>"
keys Escape
fatal_end "append past the file-size limit" 101

# F8 on a file 10 bytes short of the limit: the kernel writes 10 bytes of
# the 11 of the new record, then refuses the rest; they are cut back (no
# other program wrote behind them), so no half line stays.
python3 - <<'PY'
fe = b"\xfe"
head = b"".join(b"10" + fe + str(k + 3).encode() + fe + b"1" + fe + str(k + 3).encode() + fe +
                b"Field%2d:\r\n" % k for k in range(1, 11))
body = b""
i = 0
while len(head) + len(body) + 40 < 100 * 1024 - 10:
    body += b"name %05d\r\n" % i
    i += 1
body += b"x" * (100 * 1024 - 10 - len(head) - len(body) - 2) + b"\r\n"
open("limit.orig", "wb").write(head + body)
PY
cp limit.orig limit.dat
start_limited "-f 100" limit.dat
wait_for "limit.dat"
keys F8
wait_for "Fatal 101:Out of disk space-Press <ESC>"
keys Escape
fatal_end "append across the file-size limit" 101

# Quit with no room for the EnvironmentFile: the fatal row, the old one
# stays byte for byte and no temporary file beside it, so the next start
# opens its DataFile with no question; written then, it keeps its LF.
env="$dir/C/_DAT/ORBDEX.ENV"
printf 'an old notice\nlimit.dat\n\n' > "$env"
cp "$env" "$dir/env.orig"
cp limit.orig limit.dat
start_limited "-f 0" limit.dat
wait_for "limit.dat"
keys F10
wait_for "Fatal 101:Out of disk space-Press <ESC>"
keys Escape
fatal_end "Quit past the file-size limit" 101
cmp -s "$dir/env.orig" "$env" || fail "Quit past the file-size limit: the EnvironmentFile changed"
! compgen -G "$env.*" > /dev/null || fail "Quit past the file-size limit: a temporary file was left"
start
wait_for "Browse"
[[ "$(row 1)" == "limit.dat        1/"* ]] || fail "the next start shows '$(row 1)', not limit.dat"
keys F10
[ "$(wait_status)" = 0 ] || fail "the next start did not end with status 0"
[ "$(sed -n 2p "$env")" = limit.dat ] && ! grep -q $'\r' "$env" || fail "the EnvironmentFile lost its LF: $(od -c "$env")"
ok

# An address space too small to map the file for the sort: out of memory.
# (A build under AddressSanitizer reserves more address space than any
# such limit leaves: not tried there.)
if ldd "$bin" | grep -q libasan; then
  echo "limits: $passed passed (ulimit -v not tried under AddressSanitizer)"
  exit 0
fi
cp limit.orig limit.dat
awk -v FE="$FE" 'BEGIN { for (i = 0; i < 600000; i++) printf "more %06d%scity\r\n", i, FE }' >> limit.dat
cp limit.dat limit.orig
start_limited "-v 24000" limit.dat
wait_for "limit.dat"
keys F6 F6; wait_for " SORT BY "
keys Enter
status=$(wait_status)
[ "$status" = 203 ] || fail "out of memory: exit status $status, not 203"
tm capture-pane -p -t orbdex | grep -qF "orbdex: out of memory; the DataFile is as it was" ||
  fail "out of memory: no message"
cmp -s limit.orig limit.dat || fail "out of memory: the DataFile changed"
! compgen -G "obsort.tmp*" > /dev/null || fail "out of memory: a temporary file was left"
grep -qw icanon "$dir/stty" || fail "out of memory: the terminal was left raw"
ok

echo "limits: $passed passed"
