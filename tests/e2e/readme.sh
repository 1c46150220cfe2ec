#!/usr/bin/env bash
# README.md's command lines, run: every `make` line as a dry run (the target
# and its variables exist), every `orbdex` line in a real terminal (tmux) up
# to the screen it leads to (--help and --version: the lines its comment
# quotes), the refusals it quotes ("orbdex: FILE: ...") with the very
# message, the bad command lines it quotes for each program, what it says
# of NO_COLOR, and every companion-program line on sample files, which
# must succeed. A line that no longer does what README says fails.
# readme.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
bin="$build/orbdex"
source "$src/tests/e2e/lib.sh"
readme="$src/README.md"
FE=$'\xfe'

# The code lines of README: indented by four blanks, a command, then maybe
# a comment ("# ...", which is dropped). Each comes out as COMMENT, the byte 0x1F, LINE.
code_lines() {  # code_lines COMMAND-PATTERN
  grep -E "^    ($1)( |\$)" "$readme" | sed -E 's/^    //' |
    awk '{ c = ""; if (match($0, / +# /)) { c = substr($0, RSTART + RLENGTH); $0 = substr($0, 1, RSTART - 1) } print c "\037" $0 }'
}

datafile() {  # a DataFile of two contacts (the contact table), the second one a Smith
  local k=0 label
  for label in Name: Phone: "Phone 2:" E-mail: "E-mail 2:" Street: City: Country: Company: Note:; do
    k=$((k + 1))
    printf '10%s%d%s1%s%d%s%s\r\n' "$FE" $((k + 3)) "$FE" "$FE" $((k + 3)) "$FE" "$label"
  done
  printf 'Ada Lovelace%s%s%s%s%s%s%s%s%s\r\n' "$FE" "$FE" "$FE" "$FE" "$FE" "$FE" "$FE" "$FE" "$FE"
  printf 'John Smith%s%s%s%s%s%s%s%s%s\r\n' "$FE" "$FE" "$FE" "$FE" "$FE" "$FE" "$FE" "$FE" "$FE"
}
# An input sample for a file name, by its extension.
sample() {
  case $1 in
    *.dat) datafile > "$1" ;;
    rubrica.csv) printf 'Nome,Telefono,Email\r\nAda Lovelace,+44 20 7946 0018,ada@example.org\r\n' > "$1" ;;
    *.csv) printf 'Name,Phone,E-mail\r\nAda Lovelace,+44 20 7946 0018,ada@example.org\r\n' > "$1" ;;
    *.tsv | *.tab | *.txt) printf 'Ada Lovelace\t+44 20 7946 0018\n' > "$1" ;;
    *.json) printf '[{"Name": "Ada Lovelace", "Phone": "+44 20 7946 0018"}]\n' > "$1" ;;
    *.vcf | *.vcard) printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Lovelace\r\nTEL:+44 20 7946 0018\r\nEND:VCARD\r\n' > "$1" ;;
    *.ldif) printf 'dn: cn=Ada Lovelace\ncn: Ada Lovelace\ntelephoneNumber: +44 20 7946 0018\n\n' > "$1" ;;
  esac
}

# --- make: a dry run of each line, in the source folder; the make
# commands README names in its text (`make test JOBS=4`) too.
while IFS=$'\037' read -r comment line; do
  out=$(cd "$src" && HOME="$dir/home" bash -c "make -n ${line#make }" 2>&1) ||
    fail "README's '$line' is no make command line: $out"
  ok
done < <(code_lines make; grep -oE '`make [^`]*`' "$readme" | tr -d '`' | sed 's/^/\x1f/')
# `make run FILE=...` opens FILE, and plain `make run` starts in build/run.
out=$(cd "$src" && make -n run FILE=/tmp/x.dat 2>&1)
grep -qF 'exec build/orbdex -- "$ORBDEX_RUN_FILE"' <<< "$out" || fail "make run FILE=: $out"
grep -qF 'cd build/run && exec ../orbdex' <<< "$out" || fail "make run: not in build/run: $out"

# --- orbdex in a terminal: each line from a folder holding cards.dat, with
# drive C at its default place in a fresh home whose EnvironmentFile names
# cards.dat; each must reach Browse mode and end with status 0 after F10.
# The lines without a terminal (--help, --version) print and end at once.
prepare_home() {
  rm -rf "$dir/home" "$dir/work"
  mkdir -p "$dir/home/.local/share/orbdex/C/_DAT" "$dir/work"
  (cd "$dir/work" && datafile > cards.dat)
  printf 'Orbdex V1.0 (c) 2026 The Orbdex developers\r\n%s\r\n\r\n' "$dir/work/cards.dat" \
    > "$dir/home/.local/share/orbdex/C/_DAT/ORBDEX.ENV"
}
in_terminal() {  # in_terminal SESSION "COMMAND LINE": run it there, status and errors to files
  tm kill-session -t "$1" 2>/dev/null || true
  rm -f "$dir/status.$1" "$dir/err.$1"
  tm new-session -d -s "$1" -x 80 -y 25 \
    "cd '$dir/work' && export PATH='$build':\"\$PATH\" HOME='$dir/home' LANG=C.UTF-8 TERM=xterm-256color && unset ORBDEX_DRIVE_C XDG_DATA_HOME NO_COLOR && $2 2> '$dir/err.$1'; echo \$? > '$dir/status.$1'; exec sleep 600"
}
status_of() { wait_status "$dir/status.$1"; }
# What a comment quotes ("...") of what the line prints, one text a line.
quoted() { grep -oE '"[^"]+"' <<< "$1" | sed -E 's/^"//; s/"$//'; }
# Each text the comment quotes is a whole line of what the line prints,
# in that order; for --version they are all it prints.
prints_as_quoted() {  # prints_as_quoted COMMENT LINE
  local got want
  got=$(cd "$dir/work" && PATH="$build:$PATH" bash -c "$2")
  want=$(quoted "$1")
  [ -n "$want" ] || fail "README's '$2' quotes nothing of what it prints"
  if [[ $2 == *--version* ]]; then
    [ "$got" = "$want" ] || fail "'$2' prints '$got', README says '$want'"
  else
    local at=0 text n
    while IFS= read -r text; do
      n=$(tail -n +$((at + 1)) <<< "$got" | grep -nxF -- "$text" | head -1 | cut -d: -f1)
      [ -n "$n" ] || fail "'$2' prints no line '$text' (after line $at), as README says"
      at=$((at + n))
    done <<< "$want"
  fi
}
while IFS=$'\037' read -r comment line; do
  prepare_home
  case $line in
    *--help* | *--version*)
      prints_as_quoted "$comment" "$line"
      ;;
    *)
      in_terminal orbdex "$line"
      for _ in $(seq 1 $waits); do screen | grep -qF "Import..DelRec" && break; sleep 0.02; done
      screen | grep -qF "Import..DelRec" || fail "'$line' shows no Browse mode: $(cat "$dir/err.orbdex" 2>/dev/null)"
      keys F10
      [ "$(status_of orbdex)" = 0 ] || fail "'$line': status $(cat "$dir/status.orbdex"): $(cat "$dir/err.orbdex")"
      ;;
  esac
  ok
done < <(code_lines orbdex)

# --- The refusals README quotes, each with its very message and status 2:
# a file that is no DataFile, a DataFile another Orbdex has open, a folder
# that does not exist.
while read -r quoted; do
  prepare_home
  name=${quoted#orbdex: }
  name=${name%%: *}
  case $quoted in
    *"Not a DataFile"*) (cd "$dir/work" && printf 'a note\r\n' > "$name") ;;
    *"Error 5:No File access"*)
      (cd "$dir/work" && { [ -e "$name" ] || datafile > "$name"; })
      in_terminal holder "orbdex '$name'"
      for _ in $(seq 1 $waits); do tm capture-pane -p -t holder | grep -qF Browse && break; sleep 0.02; done
      tm capture-pane -p -t holder | grep -qF Browse || fail "the first Orbdex did not open $name"
      ;;
  esac
  in_terminal orbdex "orbdex '$name'"
  [ "$(status_of orbdex)" = 2 ] || fail "orbdex $name: status $(cat "$dir/status.orbdex"), not 2"
  [ "$(cat "$dir/err.orbdex")" = "$quoted" ] || fail "orbdex $name says '$(cat "$dir/err.orbdex")', README '$quoted'"
  tm kill-session -t holder 2>/dev/null || true
  ok
done < <(grep -E '^    orbdex: [^ ]+: ' "$readme" | sed -E 's/^    //')

# --- A bad command line as README quotes it, for each program: the line
# naming it and the line after it are what the program says on standard
# error, with nothing on standard output and status 2.
while IFS=$'\t' read -r program option first second; do
  rm -rf "$dir/tools"
  mkdir -p "$dir/tools"
  set +e
  (cd "$dir/tools" && PATH="$build:$PATH" "$program" "$option" > out.txt 2> err.txt)
  status=$?
  set -e
  [ "$status" = 2 ] || fail "$program $option: status $status, not 2"
  [ ! -s "$dir/tools/out.txt" ] || fail "$program $option: standard output: $(cat "$dir/tools/out.txt")"
  [ "$(cat "$dir/tools/err.txt")" = "$first"$'\n'"$second" ] ||
    fail "$program $option says '$(cat "$dir/tools/err.txt")', README '$first / $second'"
  ok
done < <(grep -A1 -E "^    orbdex[a-z-]*: unknown option '[^']+'\$" "$readme" | grep -v '^--$' | sed -E 's/^    //' |
  paste - - | sed -E "s/^(orbdex[a-z-]*): unknown option '([^']+)'/\1\t\2\t&/")
grep -qE "^    orbdex: unknown option '" "$readme" || fail "README quotes no bad command line of orbdex"

# --- NO_COLOR: README gives the program's own condition for it (its --help
# says "set and not empty"; the desktop test holds the program to it).
condition=$("$build/orbdex" --help | tr '\n' ' ' | grep -oE 'NO_COLOR, set and not empty') ||
  fail "orbdex --help no longer says when NO_COLOR turns colours off"
grep -qF "\`NO_COLOR\` ${condition#NO_COLOR, }" "$readme" ||
  fail "README does not say NO_COLOR turns colours off when ${condition#NO_COLOR, }"
grep -qiE 'NO_COLOR. set to anything' "$readme" && fail "README says NO_COLOR counts when set to anything"
ok

# --- The companion programs: each line in a fresh folder holding samples
# of the files it reads (not of those it writes: after -o, or > and >>),
# with status 0.
while IFS=$'\037' read -r comment line; do
  rm -rf "$dir/tools"
  mkdir -p "$dir/tools"
  read -r -a words <<< "$line"
  output=no
  for w in "${words[@]}"; do
    if [ "$output" = yes ]; then
      output=no
      # --append's -o names the DataFile it adds to: one to read, too.
      [[ $line == *--append* && ! -e "$dir/tools/$w" ]] && (cd "$dir/tools" && sample "$w")
      continue
    fi
    case $w in
      -o | '>' | '>>') output=yes ;;
      -o*) ;;
      *.*) [ -e "$dir/tools/$w" ] || (cd "$dir/tools" && sample "$w") ;;
    esac
  done
  out=$(cd "$dir/tools" && env -u ORBDEX_DRIVE_C HOME="$dir/home" PATH="$build:$PATH" bash -o pipefail -c "$line" 2>&1) ||
    fail "README's '$line' fails: $out"
  case $line in *--help* | *--version*) prints_as_quoted "$comment" "$line" ;; esac
  ok
done < <(code_lines 'orbdex-import|orbdex-export|orbdex-check')

echo "readme: $passed command lines ran as README says"
