# bash completion for tonepack                             -*- shell-script -*-
# tonepack [-v] [--eeprom SIZE] [--hex] WAV IMAGE, or START REPEAT END IMAGE:
# the options before the first file (the chips for --eeprom), WAV files
# (*.wav) for the inputs, and only directories for the fourth file, the
# image, which must not exist yet.

_tonepack()
{
    local cur prev words cword
    _init_completion || return

    local i files=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --eeprom) ((i++)) ;; # its size
            -*) ;;
            *) ((files++)) ;;
        esac
    done

    if [[ $prev == --eeprom ]]; then
        COMPREPLY=($(compgen -W '24xx64 24xx128 24xx256 24xx512 24xx1025' -- "$cur"))
        return
    fi
    if ((files == 0)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-v --eeprom --hex' -- "$cur"))
        return
    fi
    if ((files < 3)); then
        _filedir wav
    else
        _filedir -d
    fi
} &&
    complete -F _tonepack tonepack

# ex: filetype=sh
