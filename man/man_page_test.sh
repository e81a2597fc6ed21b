#!/usr/bin/env bash
# Renders the configured manual page as a reader's man would and fails on any groff warning or any
# word hyphenated at a line's end, then
# checks that the page tells what the program really does: its version, its environment variable
# and its failure status, both read from the source so a rename there cannot leave the page behind.
# Usage: man_page_test.sh PAGE VERSION SOURCE_DIR
set -euo pipefail

page=$1 version=$2 source_dir=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A fixed locale and width make the rendering the same on every machine.
render() {
  local status=0
  LC_ALL=C.UTF-8 MANWIDTH=$1 man --warnings=w -l "$page" >"$scratch/page.txt" 2>"$scratch/warnings.txt" || status=$?
  if [ "$status" -ne 0 ] || [ -s "$scratch/warnings.txt" ]; then
    echo "man exited with $status and warned:" >&2
    cat "$scratch/warnings.txt" >&2
    exit 1
  fi
}

failures=0
# Hyphenation stays off throughout, after the examples too; narrower pages break more words.
for width in 60 80; do
  render "$width"
  # groff marks a hyphenating break with U+2010 in UTF-8 output; a break after a hyphen the text
  # has ("six-sided") keeps the ASCII one.
  if grep -nE '[[:alpha:]]‐$' "$scratch/page.txt" >&2; then
    echo "the page rendered $width wide hyphenates the words above" >&2
    failures=$((failures + 1))
  fi
done

expect() {
  if ! grep -qE -- "$1" "$scratch/page.txt"; then
    echo "the rendered page has no line matching: $1" >&2
    failures=$((failures + 1))
  fi
}

expect "^DICE\(6\) .* DICE\(6\)$"
expect "^dice $version .* DICE\(6\)$"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OUTPUT "END OF INPUT" "EXIT STATUS" ENVIRONMENT EXAMPLES; do
  expect "^$section$"
done

variable=$(sed -n 's/.*BACKTRACE_VARIABLE = "\([A-Z_]*\)".*/\1/p' "$source_dir/src/support/fatal_stop.cpp")
fatal_status=$(sed -n 's/.*FATAL_EXIT_STATUS = \([0-9]*\);.*/\1/p' "$source_dir/src/support/fatal_stop.h")
if [ -z "$variable" ] || [ -z "$fatal_status" ]; then
  echo "cannot find the backtrace variable or the fatal exit status in the source" >&2
  exit 1
fi
expect "^ +$variable$"
# Justified lines without hyphenation may stretch any space.
expect "^ +0 +A +game +was +played"
expect "^ +$fatal_status +A +failure"

# The example session shows the program's own lines, banner first and the losing line last.
expect "^ +welcome to the dice rolling game$"
expect "^ +you rolled a 1 you lost your points$"

[ "$failures" -eq 0 ]
