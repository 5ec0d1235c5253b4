#!/usr/bin/env bash
# Installs the build under test into a fresh temporary prefix and runs what
# landed there: the programs from the prefix, away from the build tree, and
# the man pages in the section-1 directory where man looks for them.
#
# Usage: install-test.sh CMAKE BUILD_DIR SOURCE_DIR BUILT_LAYOUTRUN
set -euo pipefail

cmake=$1
build=$2
source=$3
built_layoutrun=$4

fail() {
  echo "install-test: $*" >&2
  exit 1
}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for program in layoutrun tonepack tonetool; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
# A page must be the right one, not merely present: its header names it.
for page in layoutrun tonepack tonetool; do
  file="$prefix/share/man/man1/$page.1"
  [ -f "$file" ] || fail "share/man/man1/$page.1 is not installed"
  header=$(head -n 1 "$file")
  [[ $header == ".TH ${page^^} 1 "* ]] || fail "$page.1 starts with '$header'"
done

# The installed layoutrun runs the README's first example exactly as the
# built one does, from a directory that is not the build tree.
cd "$prefix"
script="$source/examples/ato-reverse.txt"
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

# The installed tonetool reads that image back.
info=$("$prefix/bin/tonetool" info tone.bin) || fail "installed tonetool refused the image"
[[ $info == "tone.bin: one-shot image, 16 bytes"* ]] || fail "installed tonetool printed: $info"

echo "install-test: all programs and man pages installed and working"
