# bash completion for tonepack                             -*- shell-script -*-
# tonepack [-v] WAV IMAGE, or tonepack [-v] START REPEAT END IMAGE: -v before
# the first file, WAV files (*.wav) for the inputs, and only directories for
# the fourth file, the image, which must not exist yet.

_tonepack()
{
    local cur prev words cword
    _init_completion || return

    local i files=0
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -* ]] || ((files++))
    done

    if ((files == 0)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-v' -- "$cur"))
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
