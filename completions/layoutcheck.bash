# bash completion for layoutcheck                          -*- shell-script -*-
# Options, the -W warning switches (-Wno-NAME, -WNAME, -Werror), script files
# (*.txt) to check, and any file for the reports that --lcov and --dot write.

_layoutcheck()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --lcov | --dot)
            _filedir
            return
            ;;
        --homes | --seeds | --jobs | --max-steps | --explain)
            return # a number or range of the user's choosing
            ;;
    esac
    $split && return

    case $cur in
        -W*)
            local name switches=-Werror
            for name in large-number turnout-id text-after-statement beyond-memory no-end \
                encoding unreachable duplicate-label unused-label no-home never-ran \
                jump-never-taken jump-always-taken; do
                switches+=" -Wno-$name -W$name"
            done
            COMPREPLY=($(compgen -W "$switches" -- "$cur"))
            return
            ;;
        -*)
            COMPREPLY=($(compgen -W '--help --version --json --werror -W --no-run
                --homes --seeds --jobs --max-steps --explain --lcov --dot --lsp -' -- "$cur"))
            return
            ;;
    esac
    _filedir txt
} &&
    complete -F _layoutcheck layoutcheck

# ex: filetype=sh
