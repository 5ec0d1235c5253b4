# bash completion for tonetool                             -*- shell-script -*-
# Subcommands, their options, sound images (*.bin) and WAV files (*.wav)
# where a file is read, and only directories where one is written: tonetool
# never overwrites a file, so an existing name is no use there.

_tonetool()
{
    local cur prev words cword split
    _init_completion -s || return

    local i command= files=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --loops | --loop | --crossfade | --min | --max | --count | --eeprom) ((i++)) ;; # skip the option's value
            -*) ;;
            *) if [[ -z $command ]]; then command=${words[i]}; else ((files++)); fi ;;
        esac
    done

    case $prev in
        --loops | --loop | --crossfade | --min | --max | --count)
            return # a number, a length or FROM:TO of the user's choosing
            ;;
        --eeprom)
            COMPREPLY=($(compgen -W '24xx64 24xx128 24xx256 24xx512 24xx1025' -- "$cur"))
            return
            ;;
    esac
    $split && return

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'info unpack play split loops --help --version' -- "$cur"))
        return
    fi

    if [[ $cur == -* ]]; then
        local options=--help
        case $command in
            info) options+=' --json --eeprom' ;;
            play) options+=' --loops' ;;
            split) options+=' --loop --snap --auto --crossfade --min --max' ;;
            loops) options+=' --min --max --count --json' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    case $command in
        info)
            _filedir bin
            ;;
        unpack | play)
            if ((files == 0)); then _filedir bin; else _filedir -d; fi
            ;;
        loops)
            ((files == 0)) && _filedir '@(wav|bin)'
            ;;
        split)
            if ((files == 0)); then _filedir wav; else _filedir -d; fi
            ;;
    esac
} &&
    complete -F _tonetool tonetool

# ex: filetype=sh
