#!/usr/bin/env bash
# Installs the build under test into a fresh temporary prefix and runs what
# landed there: the programs from the prefix, away from the build tree, the
# man pages in the section-1 directory where man looks for them, the bash
# completions where bash-completion loads them, and the documentation where
# the man pages say it is.
#
# Usage: install-test.sh CMAKE BUILD_DIR SOURCE_DIR BUILT_LAYOUTRUN PROGRAM...
set -euo pipefail

cmake=$1
build=$2
source=$3
built_layoutrun=$4
shift 4
programs=("$@")

fail() {
  echo "install-test: $*" >&2
  exit 1
}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

version=$(sed -n 's/^#define TOOLS_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || fail "no TOOLS_VERSION in $build/generated/version.h"

for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  # A page must be the right one, not merely present: its header names it,
  # with the version of this build.
  file="$prefix/share/man/man1/$program.1.gz"
  [ -f "$file" ] || fail "share/man/man1/$program.1.gz is not installed"
  header=$(gzip -dc "$file" | head -n 1)
  [[ $header == ".TH ${program^^} 1 "*" \"$program $version\" "* ]] ||
    fail "$program.1 starts with '$header'"
  # Every path under the prefix that a page names must be there.
  while read -r path; do
    [ -e "$path" ] || fail "$program.1 names $path, which is not installed"
  done < <(gzip -dc "$file" | sed 's/\\-/-/g' | grep -o "$prefix/[^ ;]*" | sed 's/[.,]$//' || true)
  completion="$prefix/share/bash-completion/completions/$program"
  [ -f "$completion" ] || fail "no bash completion for $program"
  bash -c 'complete() { printf "%s\n" "$*"; }; . "$1"' _ "$completion" | grep -q " $program\$" ||
    fail "share/bash-completion/completions/$program does not complete $program"
done

# The script guide and the examples, where layoutrun's page points.
doc="$prefix/share/doc/layoutrun-tools"
gzip -dc "$prefix/share/man/man1/layoutrun.1.gz" | grep -q "^\.IR ${doc//-/\\\\-}/script\\\\-language\.md" ||
  fail "layoutrun.1 does not name the installed script guide"
for file in script-language.md examples/ato-reverse.txt copyright changelog.gz; do
  [ -f "$doc/$file" ] || fail "share/doc/layoutrun-tools/$file is not installed"
done
# Every image the guide shows is installed where its link points.
while read -r image; do
  [ -f "$doc/$image" ] || fail "script-language.md shows $image, which is not installed"
done < <(grep -o '!\[[^]]*\]([^)]*)' "$doc/script-language.md" | sed 's/.*(\(.*\))/\1/')

# Every page names the other programs, and so do the package description and
# the README's list of pages.
for program in "${programs[@]}"; do
  for other in "${programs[@]}"; do
    [ "$program" = "$other" ] && continue
    gzip -dc "$prefix/share/man/man1/$program.1.gz" | sed -n '/^\.SH SEE ALSO/,$p' |
      grep -q "^\.BR $other (1)" || fail "$program.1 does not name $other(1) under SEE ALSO"
  done
  sed -n '/^set(CPACK_PACKAGE_DESCRIPTION "/,/")$/p' "$build/CPackConfig.cmake" | grep -qw "$program" ||
    fail "the package description does not name $program"
  awk '/^- /{item = ($0 ~ /^- \[man\/\]/)} item' "$source/README.md" | grep -q "\`$program(1)\`" ||
    fail "the README's documentation list does not name $program(1)"
done

# The installed layoutrun runs the README's first example exactly as the
# built one does, from a directory that is not the build tree.
cd "$prefix"
script="$doc/examples/ato-reverse.txt"
installed_out=$("$prefix/bin/layoutrun" -r 7 -h 2 "$script")
built_out=$("$built_layoutrun" -r 7 -h 2 "$script")
[ "$installed_out" == "$built_out" ] || fail "installed layoutrun prints another trace"
[ "$(grep -c '^HOME POSITION$' <<<"$installed_out")" -eq 2 ] ||
  fail "installed layoutrun did not come home twice"

# The installed tonepack turns a 4-sample WAV into a 16-byte one-shot image
# and refuses to overwrite it.
printf 'RIFF\x28\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x04\x00\x00\x00\x80\xff\x80\x00' >tone.wav
"$prefix/bin/tonepack" tone.wav tone.bin >/dev/null || fail "installed tonepack failed"
image=$(od -An -tx1 tone.bin | tr -s ' \n' ' ')
[ "$image" == " da db ab e1 0c 00 00 00 04 00 00 00 80 ff 80 00 " ] ||
  fail "installed tonepack wrote:$image"
if "$prefix/bin/tonepack" tone.wav tone.bin >/dev/null; then
  fail "installed tonepack overwrote an existing image"
fi

# The installed layoutcheck finds the shipped example clean, and the error
# of a broken script with its place.
"$prefix/bin/layoutcheck" "$script" || fail "installed layoutcheck rejects $script"
printf ':0:\n S 1\n J 0;\n/\n' >broken.txt
if "$prefix/bin/layoutcheck" broken.txt >check.out; then
  fail "installed layoutcheck accepts a broken script"
fi
grep -q '^broken.txt:2:5: error: .*\[FATAL ERROR (4)\]$' check.out ||
  fail "installed layoutcheck printed: $(cat check.out)"

# The installed tonetool reads that image back.
if [[ " ${programs[*]} " == *" tonetool "* ]]; then
  info=$("$prefix/bin/tonetool" info tone.bin) || fail "installed tonetool refused the image"
  [[ $info == "tone.bin: one-shot image, 16 bytes"* ]] || fail "installed tonetool printed: $info"
fi

echo "install-test: ${programs[*]}: programs, man pages and completions installed and working"
