# bash completion for layoutcheck                          -*- shell-script -*-
# Options, warning names, and script files (*.txt) to check; any file for
# the report files that --lcov and --dot write.

_layoutcheck()
{
    local cur prev words cword split
    _init_completion -s || return

    # Names of the warnings that --no-warn switches off.
    local warnings='large-number turnout-id text-after-statement beyond-memory
        no-end encoding unreachable duplicate-label unused-label no-home'

    case $prev in
        --no-warn)
            COMPREPLY=($(compgen -W "$warnings" -- "$cur"))
            return
            ;;
        --lcov | --dot)
            _filedir
            return
            ;;
        --homes | --seeds | --jobs | --max-steps | --explain)
            return # a number or range of the user's choosing
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --json --werror --no-warn
            --no-run --homes --seeds --jobs --max-steps --explain --lcov --dot -' \
            -- "$cur"))
        return
    fi
    _filedir txt
} &&
    complete -F _layoutcheck layoutcheck

# ex: filetype=sh
