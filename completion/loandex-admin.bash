# bash completion for loandex-admin, the keeper's tool of LOANDEX:
# installed as share/bash-completion/completions/loandex-admin.

_loandex_admin() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local commands="check backup restore rename find export import overdue rekey help"

    # the command: the first word that is no option of the tool (--wait takes a value)
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --wait) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ $prev == --wait ]]; then
        COMPREPLY=()
        return
    fi
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--wait --version --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options="--help --wait"
    case $command in
        check) options+=" --strict" ;;
        export) options+=" --output --force" ;;
        overdue) options+=" --csv" ;;
        help)
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $prev in
        --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac
    # export and import take a table after [DIR]; import a CSV file after it
    local table_words="" positionals=0
    for ((i = i + 1; i < cword; i++)); do
        case ${words[i]} in
            --wait | --output) ((i++)) ;;
            -*) ;;
            *) ((positionals++)) ;;
        esac
    done
    case $command in
        export) table_words="members loans" ;;
        import) [[ $positionals -le 1 ]] && table_words="members" ;;
    esac
    COMPREPLY=($(compgen -W "$table_words" -- "$cur"))
    local IFS=$'\n'
    COMPREPLY+=($(compgen -f -- "$cur"))
    # directories and files: a slash after a directory, no space after it
    type compopt &>/dev/null && compopt -o filenames 2>/dev/null
}
complete -F _loandex_admin loandex-admin
