# bash completion for layoutrun                            -*- shell-script -*-
# Options, turnout numbers after -mt, and script files (*.txt).

_layoutrun()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        -r | -h)
            return # a number of the user's choosing
            ;;
        -mt)
            COMPREPLY=($(compgen -W "$(echo {1..21})" -- "$cur"))
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-r -h -md -md1 -md2 -mt -shuttle -endless
            -reverse' -- "$cur"))
        return
    fi
    _filedir txt
} &&
    complete -F _layoutrun layoutrun

# ex: filetype=sh
