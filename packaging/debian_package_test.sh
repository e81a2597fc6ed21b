#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch root and plays a short
# game with the program found there, so what a user installs is what gets tested.
# Usage: debian_package_test.sh BUILD_DIR PACKAGE_NAME VERSION GAMES_DIR MAN_DIR DOC_DIR
set -euo pipefail

build_dir=$1 name=$2 version=$3 games_dir=$4 man_dir=$5 doc_dir=$6
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

# cpack's working files and the package both go to the scratch directory, so this test never
# races a `make package` or a second ctest on the same build tree. The test's own maintainer keeps
# it from needing the packager's.
maintainer="dice tests <tests@dice.invalid>"
if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" -D CPACK_DEBIAN_PACKAGE_MAINTAINER="$maintainer" \
  >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
fi
# Without a maintainer there is no package, and the message says where one comes from.
if cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/none" -D CPACK_DEBIAN_PACKAGE_MAINTAINER= \
  >"$scratch/none.log" 2>&1; then
  fail "cpack made a package without a maintainer"
fi
grep -q DEBFULLNAME "$scratch/none.log" && grep -q DEBEMAIL "$scratch/none.log" || fail "cpack stopped without naming DEBFULLNAME and DEBEMAIL: $(cat "$scratch/none.log")"
[ -z "$(find "$scratch/none" -name '*.deb' -print -quit 2>/dev/null)" ] || fail "cpack left a package without a maintainer"

packages=("$scratch"/out/"${name}_${version}"_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one ${name}_${version}_*.deb, found: ${packages[*]}"
deb=${packages[0]}
debug_packages=("$scratch"/out/"${name}-dbgsym_${version}"_*.ddeb)
[ ${#debug_packages[@]} -eq 1 ] && [ -f "${debug_packages[0]}" ] \
  || fail "expected one ${name}-dbgsym_${version}_*.ddeb, found: ${debug_packages[*]}"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package is '$(field Package)', not '$name'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not '$version'"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)', not 'games'"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', not '$maintainer'"
# The dependencies come from the libraries the program links: the C library is one, and ICU none.
depends=$(field Depends)
[[ "$depends" == *libc6* ]] || fail "Depends has no libc6: '$depends'"
[[ "$depends" != *libicu* ]] || fail "Depends has libicu: '$depends'"

# Only the program, its manual page and its documents, where Debian's policy puts them.
contents() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
files=$(contents "$deb")
expected=$(printf '%s\n' "./usr/$games_dir/$name" "./usr/$man_dir/man6/$name.6.gz" \
  "./usr/$doc_dir/copyright" "./usr/$doc_dir/changelog.gz" | sort)
[ "$files" = "$expected" ] || fail "the package holds files:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"

dpkg-deb --extract "$deb" "$scratch/root"
program=$scratch/root/usr/$games_dir/$name
zcat "$scratch/root/usr/$man_dir/man6/$name.6.gz" | grep -qE "^\.TH DICE 6 [^ ]+ \"dice ${version//./\\.}\" " \
  || fail "the installed manual page does not carry version $version in its .TH line"
# The changelog's latest entry is the version packed: a new version needs its entry.
zcat "$scratch/root/usr/$doc_dir/changelog.gz" | sed -n 1p | grep -qF "$name ($version) " \
  || fail "the changelog's first line is not of $name $version: $(zcat "$scratch/root/usr/$doc_dir/changelog.gz" | sed -n 1p)"

# The program is stripped, and its debug information is in the debug package under its build id,
# which takes its documents from the program's package.
[[ "$(file -b "$program")" == *", stripped"* ]] || fail "the packaged program is not stripped: $(file -b "$program")"
build_id=$(readelf -n "$program" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || fail "the packaged program has no build id"
expected=$(printf '%s\n' "./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" \
  "./usr/share/doc/$name-dbgsym" | sort)
[ "$(contents "${debug_packages[0]}")" = "$expected" ] \
  || fail "the debug package holds:"$'\n'"$(contents "${debug_packages[0]}")"$'\n'"expected:"$'\n'"$expected"
(cd "$scratch" && dpkg-deb --raw-extract "${debug_packages[0]}" debug && cd debug && md5sum --quiet --check DEBIAN/md5sums) \
  || fail "the debug package's md5sums do not match its files"

status=0
printf 'start\npig\n' | "$program" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
[ "$status" -eq 0 ] || fail "the installed program exited with $status; stderr: $(cat "$scratch/stderr")"
[ ! -s "$scratch/stderr" ] || fail "the installed program wrote to stderr: $(cat "$scratch/stderr")"

mapfile -t lines <"$scratch/stdout"
menus=(
  "welcome to the dice rolling game"
  "Type the following to access related menus"
  "Start - to start the game"
  "Settings - to configure language"
  "Here you go mister!"
  "Select one of the following game modes"
  "pig"
)
loss="you rolled a 1 you lost your points"
[ ${#lines[@]} -ge $((${#menus[@]} + 1)) ] || fail "too few lines:"$'\n'"$(cat "$scratch/stdout")"
for i in "${!menus[@]}"; do
  [ "${lines[i]}" = "${menus[i]}" ] || fail "line $((i + 1)) is '${lines[i]}', expected '${menus[i]}'"
done
total=0
for ((i = ${#menus[@]}; i < ${#lines[@]} - 1; i++)); do
  [[ "${lines[i]}" =~ ^total:\ ([0-9]+),\ the\ roll:\ ([2-6])$ ]] || fail "line $((i + 1)) is not a throw: '${lines[i]}'"
  total=$((total + BASH_REMATCH[2]))
  [ "${BASH_REMATCH[1]}" -eq "$total" ] || fail "line $((i + 1)) shows total ${BASH_REMATCH[1]}, the throws add up to $total"
done
[ "${lines[-1]}" = "$loss" ] || fail "the last line is '${lines[-1]}', expected '$loss'"
