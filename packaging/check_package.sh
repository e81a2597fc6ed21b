#!/usr/bin/env bash
# Builds the Debian package twice, from two copies of the tree at two different paths, and fails
# unless the packages are the same byte for byte; then judges it as Debian does: lintian --pedantic
# must find no error and no warning, and hardening-check must find the program hardened.
# The copies hold the files git tracks, as they are in the working tree now.
# Usage: packaging/check_package.sh   (`make check-package`, which CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."

# CI's own maintainer when the environment names none; .invalid is reserved for addresses like it.
export DEBFULLNAME=${DEBFULLNAME:-dice CI} DEBEMAIL=${DEBEMAIL:-ci@dice.invalid}
# The copies are no git checkouts, so they are given the date git gives this one.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

# Paths of different lengths and depths, so that a path left anywhere in a package shows.
trees=("$scratch/one" "$scratch/second-tree/two")
for tree in "${trees[@]}"; do
  mkdir -p "$tree"
  git ls-files -z | tar --null --files-from=- --create | tar --extract --directory="$tree"
  echo "check-package: building the package in $tree" >&2
  if ! make -C "$tree" package >"$tree.log" 2>&1; then
    cat "$tree.log" >&2
    fail "make package failed in $tree"
  fi
done

packages=()
for built in "${trees[0]}"/build/package/*.deb "${trees[0]}"/build/package/*.ddeb; do
  [ -f "$built" ] || fail "no package was made: $built"
  other=${trees[1]}/${built#"${trees[0]}"/}
  cmp "$built" "$other" || fail "the packages differ; \`diffoscope $built $other\` shows where"
  packages+=("$built")
done
echo "check-package: the packages built in two directories are identical: ${packages[*]##*/}" >&2

# Info and pedantic tags are shown, and listed with their reasons in the README.
lintian --pedantic --display-info --fail-on error,warning "${packages[@]}" || fail "lintian found errors or warnings"

dpkg-deb --extract "${packages[0]}" "$scratch/root"
# PIE, stack protector, read-only relocations, immediate binding. Its control-flow check is left
# out: it does not find the marks of -fcf-protection in this build. So is its fortify check: it
# looks for calls that glibc checks at run time, and the program has none to check, because every
# copy and read it makes goes into a buffer reached through a reference, whose size the compiler
# cannot see. That the flag is given is checked in the build's own commands instead.
hardening-check --nocfprotection --nofortify "$scratch/root/usr/games/dice" \
  || fail "hardening-check found the packaged program not hardened"
compiles=$(ninja -C "${trees[0]}/build/package" -t commands dice | grep -E -- ' -c [^ ]+\.cpp$' || true)
[ -n "$compiles" ] || fail "no compile command found for the packaged program"
if grep -v -- '-D_FORTIFY_SOURCE=2' <<<"$compiles"; then
  fail "the commands above compile the packaged program without -D_FORTIFY_SOURCE=2"
fi
