#!/usr/bin/env bash
# Loads each program's bash completion as bash-completion would and checks
# what it offers for command lines typed so far, in a directory holding one
# file of each kind. Exits 77 (skipped) where bash-completion is missing.
#
# Usage: completion-test.sh COMPLETIONS_DIR [BIN_DIR]
# BIN_DIR holds the programs a completion asks (layoutcheck's warning names).
set -uo pipefail

completions=$1
if [ -n "${2:-}" ]; then PATH=$(cd "$2" && pwd):$PATH; fi
framework=/usr/share/bash-completion/bash_completion
if [ ! -f "$framework" ]; then
  echo "completion-test: $framework is missing (Debian: bash-completion)"
  exit 77
fi
# shellcheck disable=SC1090
. "$framework" || exit 1
for file in "$completions"/*.bash; do
  # shellcheck disable=SC1090
  . "$file" || { echo "completion-test: $file does not load"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/completion-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir roads
touch run.txt Loop.TXT horn.wav Bell.WAV horn.bin notes.md run.layout.toml

failures=0
# check 'COMMAND LINE' 'EXPECTED': completes the last word of the line (empty
# when the line ends in a blank) and compares the sorted offers.
check() {
  local line=$1 expected=$2
  local -a COMP_WORDS COMPREPLY=()
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  local COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
  local compspec function
  compspec=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null)
  function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$compspec")
  if [ -z "$function" ]; then
    echo "FAIL '$line': no completion function for ${COMP_WORDS[0]}"
    failures=$((failures + 1))
    return
  fi
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | xargs)
  if [ "$got" != "$expected" ]; then
    echo "FAIL '$line': expected '$expected', got '$got'"
    failures=$((failures + 1))
  fi
}

# layoutrun: its single-dash options, turnouts 1..21, scripts.
check 'layoutrun -m'                '-md -md1 -md2 -mt'
check 'layoutrun -s'                '-shuttle'
check 'layoutrun -mt '              "$(echo {1..21} | tr ' ' '\n' | LC_ALL=C sort | xargs)"
check 'layoutrun -mt 2'             '2 20 21'
check 'layoutrun -r '               ''
check 'layoutrun -h 3 '             'Loop.TXT roads run.txt'
check 'layoutrun -md -mt 4 r'       'roads run.txt'

# tonepack: -v before the files only, WAV inputs, a new image last.
check 'tonepack -'                  '--eeprom --hex -v'
check 'tonepack --eeprom 24xx5'     '24xx512'
check 'tonepack --eeprom 24xx64 '   'Bell.WAV horn.wav roads'
check 'tonepack '                   'Bell.WAV horn.wav roads'
check 'tonepack -v h'               'horn.wav'
check 'tonepack horn.wav -'         ''
check 'tonepack a.wav b.wav c.wav ' 'roads'

# tonetool: subcommands, their own options, images and WAVs read, outputs new.
check 'tonetool '                   '--help --version info loops play split unpack'
check 'tonetool info '              'horn.bin roads'
check 'tonetool info -'             '--eeprom --help --json'
check 'tonetool info --eeprom 24xx1' '24xx1025 24xx128'
check 'tonetool unpack horn.bin '   'roads'
check 'tonetool play --loops '      ''
check 'tonetool play --loops 4 '    'horn.bin roads'
check 'tonetool play -'             '--help --loops'
check 'tonetool split '             'Bell.WAV horn.wav roads'
check 'tonetool split --loop 1:2 '  'Bell.WAV horn.wav roads'
check 'tonetool info horn.bin '     'horn.bin roads'
check 'tonetool split -'             '--auto --crossfade --help --loop --max --min --snap'
check 'tonetool split --crossfade ' ''
check 'tonetool loops '             'Bell.WAV horn.bin horn.wav roads'
check 'tonetool loops -'            '--count --help --json --max --min'
check 'tonetool loops --min 8ms '   'Bell.WAV horn.bin horn.wav roads'
check 'tonetool split horn.wav '    'roads'
check 'tonetool split --s'          '--snap'

# layoutcheck: long options, warning switches, scripts; any file for reports.
check 'layoutcheck --w'             '--werror'
check 'layoutcheck -Wno-u'         '-Wno-unreachable -Wno-unused-label'
check 'layoutcheck -We'             '-Wencoding -Werror'
check 'layoutcheck -Wt'             '-Wtext-after-statement -Wturnout-id'
check 'layoutcheck --jobs '         ''
check 'layoutcheck --dot '          'Bell.WAV Loop.TXT horn.bin horn.wav notes.md roads run.layout.toml run.txt'
check 'layoutcheck --werror '       'Loop.TXT roads run.txt'
# --timeline SEED FILE.svg: nothing for the seed, a new file's directory after it.
check 'layoutcheck --timeline '     ''
check 'layoutcheck --layout '       'roads run.layout.toml'
check 'layoutcheck --la'            '--layout'
check 'layoutcheck --pl'            '--plan'
check 'layoutcheck --plan '         'roads'
check 'layoutcheck --timeline 7 '   'roads'
check 'layoutcheck --timeline=7 '   'roads'
check 'layoutcheck --timeline 7 p.svg ' 'Loop.TXT roads run.txt'

check 'layoutcheck -Wno-m'         '-Wno-missing-end -Wno-missing-home'

# Every warning switch the completion offers is one the program takes.
check_accepted() {
  local -a COMP_WORDS=(layoutcheck -W) COMPREPLY=()
  local COMP_CWORD=1 COMP_LINE='layoutcheck -W' COMP_POINT=14 switch offered=0
  _layoutcheck layoutcheck -W layoutcheck
  for switch in "${COMPREPLY[@]}"; do
    offered=$((offered + 1))
    layoutcheck --no-run "$switch" run.txt >/dev/null 2>&1
    if [ $? -eq 2 ]; then
      echo "FAIL: the completion offers $switch, which layoutcheck refuses"
      failures=$((failures + 1))
    fi
  done
  local names
  names=$(layoutcheck --list-warnings | wc -l)
  if [ "$offered" -ne $((2 * names + 1)) ]; then
    echo "FAIL: the completion offers $offered -W switches for $names warnings"
    failures=$((failures + 1))
  fi
}
check_accepted

if [ "$failures" -ne 0 ]; then
  echo "completion-test: $failures failed"
  exit 1
fi
echo "completion-test: all completions as expected"
