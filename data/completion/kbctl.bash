# bash completion for kbctl. The command names come from kbctl --help, so a
# new command completes without a change here.
# shellcheck disable=SC2207  # compgen's words never hold blanks

_kbctl() {
  local cur prev words cword
  _init_completion || return

  local i command=""
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      --dir) ((i++)) ;;
      -*) ;;
      *) command="${words[i]}"; break ;;
    esac
  done

  if [[ $prev == --dir ]]; then
    _filedir -d
    return
  fi

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--dir --json --simulated -v --yes --help' -- "$cur"))
    else
      local commands
      commands=$("${words[0]}" --help 2>/dev/null |
        sed -n '/^Commands/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  case $command in
    macros)
      [[ $prev == macros ]] && COMPREPLY=($(compgen -W 'list show' -- "$cur")) ;;
    records)
      [[ $prev == records ]] && COMPREPLY=($(compgen -W 'list' -- "$cur")) ;;
    sets)
      case $prev in
        sets) COMPREPLY=($(compgen -W 'list add remove' -- "$cur")) ;;
        --exe | --class | --title) ;;
        *) [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--exe --class --title' -- "$cur")) ;;
      esac ;;
    focus)
      case $prev in
        --exe | --class | --title) ;;
        *) [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--exe --class --title' -- "$cur")) ;;
      esac ;;
    profile)
      [[ $prev == profile ]] && COMPREPLY=($(compgen -W '1 2 3' -- "$cur")) ;;
    lighting)
      case $prev in
        lighting) COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7 8 9' -- "$cur")) ;;
        --speed | --brightness) COMPREPLY=($(compgen -W '0 1 2 3' -- "$cur")) ;;
        --direction) COMPREPLY=($(compgen -W '1 2' -- "$cur")) ;;
        --colour) COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7' -- "$cur")) ;;
        --areas) ;;
        *) COMPREPLY=($(compgen -W '--speed --brightness --direction --colour --areas' -- "$cur")) ;;
      esac ;;
    press)
      case $prev in
        --hold | --settle | --seq) ;;
        *) [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--hold --settle --seq' -- "$cur")) ;;
      esac ;;
  esac
  [[ $cur == -* && ${#COMPREPLY[@]} -eq 0 ]] && COMPREPLY=($(compgen -W '--help' -- "$cur"))
  return 0
} &&
  complete -F _kbctl kbctl
