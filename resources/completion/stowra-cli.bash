# bash completion for stowra-cli: its commands, its options and local paths.
_stowra_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="login ls get cat put mkdir rm mv cp rename search lock unlock share print print-list print-info
        print-rm passwd device-id config help"
    local options="--home --server --login-server --http --https --insecure --proxy --proxy-user
        --company --user --password-stdin --device-id --ca-file --transfers --json --yes --no -q -v -h --help -V --version"

    case $prev in
        --home)
            _filedir -d
            return
            ;;
        --ca-file)
            _filedir
            return
            ;;
        --server | --login-server | --proxy | --proxy-user | --company | --user | --device-id | --days | --count | --name | --pin | --transfers)
            return
            ;;
    esac

    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --home | --server | --login-server | --proxy | --proxy-user | --company | --user | --device-id | --ca-file | --days | --count | --name | --pin | --transfers)
                ((i++))
                ;;
            -*) ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        case $command in
            search) options+=" --author" ;;
            put) options+=" --keep-both --name" ;;
            mkdir) options+=" -p --parents" ;;
            share) options+=" --days --count" ;;
            print) options+=" --pin --days" ;;
            device-id) options+=" --new" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        get | put) _filedir ;;
    esac
} &&
    complete -F _stowra_cli stowra-cli
