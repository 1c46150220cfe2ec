#!/usr/bin/env bash
# No function in src/ above a cyclomatic complexity of 25 (pmccabe's
# traditional count) unless the comment right above it says why it must be
# one function: a line "// One function because ...".
#
# pmccabe reads C++ as it stood long ago: it skips a file that opens with
# `namespace a::b {`, and a function declared `override` or `noexcept` or
# with an `__attribute__((...))`, so it reads a copy of each file with the
# namespaces written out and those words taken away, line for line (the
# line numbers stay). What pmccabe
# cannot read at all fails the check, so that no function goes unmeasured.
#
# Before src/ the check is tried on files made here, so that it cannot pass
# by measuring nothing.
#
# complexity.sh SOURCE_DIR [LIMIT]
set -uo pipefail
if ! command -v pmccabe >/dev/null; then
  echo "pmccabe is not installed (scripts/deps.sh test installs it): the complexity of src/ is not measured"
  exit 77
fi
src=$(realpath "$1")
limit=${2:-25}

# Functions over the limit left for now to the work on their own files,
# "FILE FUNCTION" as pmccabe names them: each goes from this list when it
# is split or given its comment (a name here that is no longer over the
# limit is said).
pending=(
  "src/util/sort_order.h orbdex::sortorder::Sorter::Step"
  "src/util/sort_order.h orbdex::sortorder::OrderOf"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of each .cpp, .h and .inc file under $1 in $2 as pmccabe can read it.
readable_copy() {
  local from=$1 to=$2 f
  (cd "$from" && find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | sort) |
    while read -r f; do
      mkdir -p "$to/$(dirname "$f")"
      sed -E \
        -e 's/^namespace ([A-Za-z_][A-Za-z0-9_]*)::([A-Za-z_][A-Za-z0-9_]*)::([A-Za-z_][A-Za-z0-9_]*) \{/namespace \1 { namespace \2 { namespace \3 {/' \
        -e 's/^namespace ([A-Za-z_][A-Za-z0-9_]*)::([A-Za-z_][A-Za-z0-9_]*) \{/namespace \1 { namespace \2 {/' \
        -e 's#^\}  // namespace [A-Za-z_0-9]+::[A-Za-z_0-9]+::[A-Za-z_0-9]+$#} } }#' \
        -e 's#^\}  // namespace [A-Za-z_0-9]+::[A-Za-z_0-9]+$#} }#' \
        -e 's/\b(override|noexcept)\b//g' \
        -e 's/__attribute__ *\(\(([^()]|\([^()]*\))*\)\)//g' \
        "$from/$f" >"$to/$f"
    done
}

# Says, one line each, what of the tree $1 pmccabe cannot read and every
# function over the limit without its comment, each file named as in the
# folder $2 ("src"); the status is how many. With $3 "pending", also the
# names on the list above that are no longer over the limit.
check_tree() {
  local tree=$1 top=$2 notes=${3:-} copy
  copy=$(mktemp -d -p "$work")
  readable_copy "$tree" "$copy"
  local files
  mapfile -t files < <(cd "$copy" && find . -type f | sed 's|^\./||' | sort)
  [ ${#files[@]} -gt 0 ] || { echo "no source files in $tree"; return 1; }
  (cd "$copy" && pmccabe "${files[@]}" >"$copy.out" 2>"$copy.err")
  local faults=0 line
  while IFS= read -r line; do
    line=$(sed -E "s|^\"([^\"]*)\", line ([0-9]+): |$top/\\1:\\2: |" <<<"$line")
    echo "$line: pmccabe cannot read this; write it another way, or teach complexity.sh's copy to"
    faults=$((faults + 1))
  done <"$copy.err"
  # Columns: modified and traditional complexity, statements, first line,
  # lines, then "FILE(LINE): FUNCTION".
  local traditional first where name file
  while IFS=$'\t' read -r _ traditional _ first _ where; do
    [ "$traditional" -gt "$limit" ] || continue
    file=$top/${where%%(*}
    name=${where#*: }
    if marked "$tree/${file#*/}" "$first"; then continue; fi
    if is_pending "$file" "$name"; then continue; fi
    echo "$file:$first: $name has a cyclomatic complexity of $traditional (at most $limit without a" \
      "comment \"// One function because ...\" right above it)"
    faults=$((faults + 1))
  done <"$copy.out"
  for line in "${pending[@]}"; do
    [ "$notes" = pending ] || break
    if ! awk -F'\t' -v file="${line%% *}" -v top="$top" -v name="${line#* }" -v limit="$limit" \
      '{ w = $6; f = w; sub(/\(.*/, "", f); f = top "/" f; n = w; sub(/^[^:]*: /, "", n) }
       f == file && n == name && $2 > limit { found = 1 } END { exit !found }' "$copy.out"; then
      echo "note: $line is not over $limit (or not there): take it off complexity.sh's list" >&2
    fi
  done
  return $((faults > 250 ? 250 : faults))
}

# Whether the comment right above line $2 of file $1 says why it is one
# function.
marked() {
  awk -v first="$2" '
    NR < first { if ($0 ~ /^[ \t]*\/\//) { block = block "\n" $0 } else { block = "" } }
    NR == first { exit }
    END { exit !(block ~ /One function because/) }' "$1"
}

is_pending() {
  local entry
  for entry in "${pending[@]}"; do [ "$entry" = "$1 $2" ] && return 0; done
  return 1
}

# The check tried first: in a file that pmccabe would skip as it stands,
# a function over the limit, one declared override, one noexcept, one
# with attributes, and one with its comment; all but the last must be
# named.
fixture=$work/fixture
mkdir -p "$fixture/layer"
branches() {
  local i
  for ((i = 0; i < limit; i++)); do echo "  if (x == $i) return $i;"; done
}
{
  echo "namespace orbdex::fixture {"
  echo "int Unmarked(int x) {"
  branches
  echo "  return -1;"
  echo "}"
  echo "struct Reader : Base {"
  echo "  int Overridden(int x) const override {"
  branches
  echo "    return -1;"
  echo "  }"
  echo "};"
  echo "int Reader::Nothrow(int x) noexcept {"
  branches
  echo "  return -1;"
  echo "}"
  echo "FIXTURE_TARGET __attribute__((noinline)) int Attributed(int x) {"
  branches
  echo "  return -1;"
  echo "}"
  echo "// One function because a table of cases reads best as one."
  echo "int Marked(int x) {"
  branches
  echo "  return -1;"
  echo "}"
  echo "}  // namespace orbdex::fixture"
} >"$fixture/layer/fixture.cpp"
said=$(check_tree "$fixture" fixture 2>&1)
over=$((limit + 1))
if ! grep -q "Unmarked has a cyclomatic complexity of $over" <<<"$said" ||
  ! grep -q "Reader::Overridden has a cyclomatic complexity of $over" <<<"$said" ||
  ! grep -q "Reader::Nothrow has a cyclomatic complexity of $over" <<<"$said" ||
  ! grep -q "::Attributed has a cyclomatic complexity of $over" <<<"$said" ||
  grep -q 'Marked has' <<<"${said//Unmarked/}"; then
  echo "the check itself does not work: on its own fixture it said:"
  echo "$said"
  exit 1
fi

said=$(check_tree "$src" src pending)
faults=$?
[ -n "$said" ] && echo "$said"
if [ $faults -ne 0 ]; then
  [ $faults -eq 1 ] && what="1 function" || what="$faults functions"
  echo "$what in src/ over a cyclomatic complexity of $limit, or unread: split them, or say why not"
  exit 1
fi
echo "no function in src/ over a cyclomatic complexity of $limit without its reason"
