# bash completion for stowra-cli: its commands, its options and local paths.
_stowra_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="login ls get put mkdir rm mv cp rename search lock unlock share passwd device-id config"
    local options="--home --server --login-server --http --https --insecure --proxy --proxy-user
        --company --user --password-stdin --device-id --json --yes --no --help --version"

    case $prev in
        --home)
            _filedir -d
            return
            ;;
        --server | --login-server | --proxy | --proxy-user | --company | --user | --device-id | --days | --count)
            return
            ;;
    esac

    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --home | --server | --login-server | --proxy | --proxy-user | --company | --user | --device-id | --days | --count)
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
            share) options+=" --days --count" ;;
            device-id) options+=" --new" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        get | put) _filedir ;;
    esac
} &&
    complete -F _stowra_cli stowra-cli
