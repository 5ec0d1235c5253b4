# bash completion for layoutcheck                          -*- shell-script -*-
# Options, the -W warning switches (-Wno-NAME, -WNAME, -Werror; the names from
# layoutcheck --list-warnings), script files
# (*.txt) to check, layout files (*.toml) for --layout, any file for the
# reports that --lcov and --dot write, and directories only for the new
# pictures of --timeline SEED FILE.svg and --plan FILE.svg.

_layoutcheck()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --lcov | --dot)
            _filedir
            return
            ;;
        --layout)
            _filedir toml
            return
            ;;
        --plan)
            _filedir -d # the picture must not exist yet
            return
            ;;
        --homes | --seeds | --jobs | --max-steps | --explain | --timeline)
            return # a number or range of the user's choosing
            ;;
    esac
    $split && return
    # --timeline SEED FILE.svg: the picture's name comes after the seed, and
    # must not exist yet, so only directories are offered for it.
    if ((cword > 2)) && [[ ${words[cword - 2]} == --timeline ]] || [[ $prev == --timeline=* ]]; then
        _filedir -d
        return
    fi

    case $cur in
        -W*)
            # The names come from the program's own table.
            local name switches=-Werror
            for name in $("$1" --list-warnings 2>/dev/null); do
                switches+=" -Wno-$name -W$name"
            done
            COMPREPLY=($(compgen -W "$switches" -- "$cur"))
            return
            ;;
        -*)
            COMPREPLY=($(compgen -W '--help --version --json -q --diagnostics-only --werror -W --no-run
                --homes --seeds --jobs --max-steps --explain --lcov --dot --timeline --layout --plan --lsp -' -- "$cur"))
            return
            ;;
    esac
    _filedir txt
} &&
    complete -F _layoutcheck layoutcheck

# ex: filetype=sh
