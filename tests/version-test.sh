#!/usr/bin/env bash
# The version a build gets from cmake/version.cmake, in scratch git
# repositories set up for each rule: no checkout, no tag, the release tag,
# commits after it, local edits, another version's tag, and a source tree
# inside some other checkout. Exits 77 (skipped) where git is missing.
#
# Usage: version-test.sh CMAKE SOURCE_DIR
set -uo pipefail

cmake=$1
script=$2/cmake/version.cmake
git=$(command -v git) || { echo "version-test: git is missing"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/version-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org

failures=0
# check NAME SOURCE EXPECTED: the version.h and version.cmake of SOURCE.
check() {
  local name=$1 source=$2 expected=$3 out="$work/out-$1"
  "$cmake" -DSOURCE_DIR="$source" -DOUTPUT_DIR="$out" -DPROJECT_VERSION=1.0 \
    -DGIT_EXECUTABLE="$git" -P "$script" || { echo "FAIL $name: the script failed"; failures=$((failures + 1)); return; }
  local header cmake_file
  header=$(sed -n 's/^#define TOOLS_VERSION "\(.*\)"$/\1/p' "$out/version.h")
  cmake_file=$(sed -n 's/^set(TOOLS_VERSION "\(.*\)")$/\1/p' "$out/version.cmake")
  if [ "$header" != "$expected" ] || [ "$cmake_file" != "$expected" ]; then
    echo "FAIL $name: expected '$expected', got '$header' and '$cmake_file'"
    failures=$((failures + 1))
  fi
}
commit() { echo "$1" >>"$repo/file" && git -C "$repo" add file && git -C "$repo" commit -qm "$1"; }
hash() { git -C "$repo" rev-parse --short=8 HEAD; }

mkdir "$work/plain"
check no-checkout "$work/plain" 1.0

repo=$work/repo
git init -q "$repo"
commit one
check untagged "$repo" "1.0+g$(hash)"
echo edit >>"$repo/file"
check untagged-dirty "$repo" "1.0+g$(hash).dirty"
git -C "$repo" commit -qam edit
git -C "$repo" tag v0.9
check other-version-tag "$repo" "1.0+g$(hash)"
git -C "$repo" tag -a -m release v1.0
check release-tag "$repo" 1.0
echo edit >>"$repo/file"
check release-tag-dirty "$repo" 1.0+dirty
git -C "$repo" checkout -q -- file
commit two
commit three
check after-tag "$repo" "1.0+2.g$(hash)"
echo edit >>"$repo/file"
check after-tag-dirty "$repo" "1.0+2.g$(hash).dirty"
mkdir "$repo/inner"
check inside-other-checkout "$repo/inner" 1.0

# An unchanged version leaves the files alone, so nothing is rebuilt.
out="$work/out-after-tag-dirty"
before=$(stat -c %Y.%y "$out/version.h")
sleep 1
check after-tag-dirty "$repo" "1.0+2.g$(hash).dirty"
[ "$(stat -c %Y.%y "$out/version.h")" = "$before" ] || { echo "FAIL: version.h rewritten unchanged"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "version-test: $failures failed"
  exit 1
fi
echo "version-test: every rule gives the expected version"
