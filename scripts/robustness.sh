#!/usr/bin/env bash
# The robustness figures in one table: executions and crashes of each fuzz
# target, file operations failed on purpose and DataFiles left not whole,
# processes killed and DataFiles left not whole, two programs saving in one
# folder at once, hostile and non-regular files tried, and changes made by
# another program (while fuzzing and in the tests) with the records lost,
# lines other programs appended while saves ran (and lost), what saves by
# other users kept of the file's owner, group, mode, ACL and attributes,
# and writes the system refused (and how many of them ended the program).
#
#   scripts/robustness.sh [SECONDS]               everything, each fuzz target SECONDS (10)
#   scripts/robustness.sh --fuzz-only [SECONDS]   the fuzz targets only
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_only=0
if [ "${1:-}" = --fuzz-only ]; then fuzz_only=1; shift; fi
secs=${1:-10}
jobs=$(nproc 2>/dev/null || echo 2)
bad=0

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORBDEX_FUZZ=ON -DORBDEX_TESTS=OFF >/dev/null
targets="datafile layout_number phonebook tabfile helpfile program plain_lines formats_csv formats_json formats_vcard formats_ldif formats_charsets"
cmake --build build-fuzz -j "$jobs" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) >/dev/null
# Where each target and its seeds are: the import tool's readers live apart.
binary() { case $1 in formats_*) echo "fuzz/formats/fuzz_$1" ;; *) echo "fuzz/fuzz_$1" ;; esac; }
seeds() { case $1 in formats_*) echo "fuzz/formats/corpus/${1#formats_}" ;; *) echo "fuzz/corpus/$1" ;; esac; }

printf '%-16s %12s %8s\n' "fuzz target" executions crashes
for t in $targets; do
  # The seeds stay as they are; what the run finds goes beside them.
  work=build-fuzz/corpus/$t
  mkdir -p "$work"
  cp "$(seeds "$t")"/* "$work/"
  log=build-fuzz/fuzz_$t.log
  crashes=0
  if ! ( cd build-fuzz && "./$(binary "$t")" -max_total_time="$secs" -print_final_stats=1 -rss_limit_mb=4096 \
           -artifact_prefix="crash-$t-" "corpus/$t" ) > "$log" 2>&1; then
    crashes=1
    bad=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  printf '%-16s %12s %8s\n' "$t" "${execs:-0}" "$crashes"
  [ "$crashes" = 0 ] || { echo "--- $t:"; tail -30 "$log"; }
done
# The other program's changes while the whole program was fuzzed; a line
# of its lost stops the run with one of these invariants.
fuzz_changes=$(grep -o 'external changes tried: [0-9]*' build-fuzz/fuzz_program.log 2>/dev/null | awk '{print $4}' | tail -1)
fuzz_lost=$(grep -cE 'invariant broken: (no line another program wrote is lost|a save keeps every line)' \
  build-fuzz/fuzz_program.log 2>/dev/null || true)

if [ "$fuzz_only" = 0 ]; then
  [ -x build/tests/orbdex_tests ] || make -s build >/dev/null
  cmake --build build -j "$jobs" --target orbdex_tests >/dev/null
  echo
  out=$(build/tests/orbdex_tests --gtest_filter='FaultsTest.*:CrashTest.*:OverlapTest.*:HostileFilesTest.*:HostileToolsTest.*:NonRegularFilesTest.*:CutShortTest.*:SameMomentTest.*:SharedFilesTest.*' 2>&1) || bad=1
  printf '%s\n' "$out" | grep -E '^(fault points|kills|overlapping saves)' || true
  sum() { printf '%s\n' "$out" | grep -oE "$1 [0-9]+" | awk '{s += $NF} END {print s + 0}'; }
  hostile_program=$(sum 'hostile files tried through the program:')
  hostile_tools=$(sum 'hostile files tried through the tools:')
  nonregular=$(sum 'non-regular files tried:')
  test_changes=$(sum 'external changes tried:')
  test_lost=$(sum 'external changes tried: [0-9]+, records lost')
  echo "hostile files tried: $((hostile_program + hostile_tools)) (through the program $hostile_program," \
    "through the tools $hostile_tools), non-regular files tried: $nonregular"
  echo "external changes tried: $(( ${fuzz_changes:-0} + test_changes )) (fuzzing ${fuzz_changes:-0}," \
    "tests $test_changes), records lost $(( ${fuzz_lost:-0} + test_lost ))"
  printf '%s\n' "$out" | grep -E '^(lines appended during saves|permissions cases kept|refused writes that ended the program)' || true
  printf '%s\n' "$out" | grep -E '^not tried here' || true
else
  echo "external changes tried while fuzzing: ${fuzz_changes:-0}, records lost ${fuzz_lost:-0}"
fi
exit $bad
