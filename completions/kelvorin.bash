# bash completion for kelvorin                             -*- shell-script -*-
# Installed as share/bash-completion/completions/kelvorin, where
# bash-completion loads it the first time kelvorin is completed.

_kelvorin() {
    local cur prev words cword split
    _init_completion -s || return

    # After "--" every word is a directory.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir -d
            return
        fi
    done

    case $prev in
        -j | --jobs)
            COMPREPLY=($(compgen -W "$(echo {1..64})" -- "$cur"))
            return
            ;;
        --color)
            # --color takes its WHEN only after "=".
            if $split; then
                COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
                return
            fi
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--dry-run --verbose --quiet --jobs --color --color= --help --version
            -n -v -q -j -h -V --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir -d
} &&
    complete -F _kelvorin kelvorin

# ex: filetype=sh
