# bash completion for qvset. Verbs, options, model keys and setting keys are asked of
# qvset itself, in English (LC_ALL=C), so that completion follows the installed program.

# Verbs: the lines of `qvset --help` that start with two spaces and a lowercase word,
# those of its Subcommands section if it has one.
_qvset_verbs() {  # QVSET
    LC_ALL=C "$1" --help 2>/dev/null | awk '
        /^[^ ]/ { section = $0 }
        /^  [a-z][a-z0-9-]*( |$)/ {
            all = all $1 "\n"
            if (section ~ /^(Subcommands|Commands|Verbs):/) verbs = verbs $1 "\n"
        }
        END { printf "%s", (verbs != "" ? verbs : all) }'
}

# Options of the program or of a verb, one a line: NAMES TAKES-VALUE [CHOICES].
# In the help an option with a value is "NAMES TYPE", one space between; a flag has none.
_qvset_options() {  # QVSET [VERB]
    LC_ALL=C "$@" --help 2>/dev/null | awk '
        /^  -/ {
            line = substr($0, 3)
            names = line; sub(/ .*/, "", names)
            rest = substr(line, length(names) + 1)
            takes = (rest ~ /^ [^ ]/) ? 1 : 0
            choices = ""
            if (takes) {
                type = substr(rest, 2); sub(/ .*/, "", type)
                if (match(type, /\{[^}]*\}/)) choices = substr(type, RSTART + 1, RLENGTH - 2)
            }
            gsub(/,/, " ", names); gsub(/,/, " ", choices)
            print names "\t" takes "\t" choices
        }'
}

# What the verb's usage line says its positionals are: MODEL SETTING... FILE...
_qvset_positionals() {  # QVSET VERB
    LC_ALL=C "$1" "$2" --help 2>/dev/null | awk -v verb="$2" '
        /^Usage:/ {
            seen = 0
            for (i = 2; i <= NF; i++) {
                if (seen) { w = $i; gsub(/[][]/, "", w); if (w != "OPTIONS") print w }
                else if ($i == verb) seen = 1
            }
            exit
        }'
}

_qvset_models() {  # QVSET
    LC_ALL=C "$1" models 2>/dev/null | awk '$1 ~ /^[a-z][a-z0-9-]*$/ { print $1 }'
}

# key=value as `qvset settings MODEL` lists them; a placeholder (=MM, =N) leaves "key=".
_qvset_settings() {  # QVSET MODEL
    LC_ALL=C "$1" settings "$2" 2>/dev/null | awk '
        $1 ~ /^[a-z][a-z0-9-]*(=[^ ]*)?$/ {
            key = $1; values = ""
            if (index(key, "=")) { values = substr(key, index(key, "=") + 1); key = substr(key, 1, index(key, "=") - 1) }
            if (values == "") { print key; next }
            n = split(values, v, "|")
            for (i = 1; i <= n; i++) print key "=" (v[i] ~ /^[A-Z]/ ? "" : v[i])
        }' | awk '!seen[$0]++'
}

# What -d takes, as qvset's transports say: their schemes, then the devices present.
_qvset_devices() {  # QVSET
    LC_ALL=C "$1" devices --words 2>/dev/null
}

_qvset() {
    local words cword
    if [[ -n ${COMP_LINE-} ]]; then
        # Bash splits words at : and =; qvset's words (file:PATH, key=value) are whole.
        read -ra words <<<"${COMP_LINE:0:COMP_POINT}"
        [[ $COMP_POINT -eq 0 || ${COMP_LINE:COMP_POINT-1:1} == [[:space:]] ]] && words+=("")
        cword=$((${#words[@]} - 1))
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local cur=${words[cword]} qvset=${words[0]:-qvset}
    qvset=${qvset/#\~/$HOME}
    type -P "$qvset" >/dev/null 2>&1 || qvset=qvset

    local verbs verb="" verbAt=0 i
    verbs=$(_qvset_verbs "$qvset")
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]] && grep -qx -- "${words[i]}" <<<"$verbs"; then
            verb=${words[i]} verbAt=$i
            break
        fi
    done

    local options candidates=() nospace=""
    if [[ -z $verb ]]; then
        options=$(_qvset_options "$qvset")
    else
        # The program's own options (-v, -q) stand after the verb too; its help lists them once.
        options=$({ _qvset_options "$qvset" "$verb"; _qvset_options "$qvset"; } | awk '!seen[$0]++')
    fi

    # The word before the cursor may be an option that takes a value.
    local prev="" line names takes choices
    ((cword > 1)) && prev=${words[cword - 1]}
    if [[ $prev == -* && $cur != -* ]]; then
        while IFS=$'\t' read -r names takes choices; do
            [[ " $names " == *" $prev "* && $takes == 1 ]] || continue
            if [[ -n $choices ]]; then
                read -ra candidates <<<"$choices"
            elif [[ " $names " == *" --device "* ]]; then
                mapfile -t candidates < <(_qvset_devices "$qvset")
                [[ $cur == file:* ]] && mapfile -t -O "${#candidates[@]}" candidates < <(compgen -f -P file: -- "${cur#file:}")
                nospace=1
            elif [[ " $names " == *" --model "* ]]; then
                mapfile -t candidates < <(_qvset_models "$qvset")
            elif [[ " $names " == *" --link "* ]]; then
                mapfile -t candidates < <(compgen -f -- "$cur")
            fi
            break
        done <<<"$options"
        if [[ -n $names && " $names " == *" $prev "* && $takes == 1 ]]; then
            _qvset_reply "$cur" "$nospace" "${candidates[@]}"
            return 0
        fi
    fi

    if [[ $cur == -* ]]; then
        while IFS=$'\t' read -r names takes choices; do
            read -ra line <<<"$names"
            candidates+=("${line[@]}")
        done <<<"$options"
        _qvset_reply "$cur" "" "${candidates[@]}"
        return 0
    fi

    if [[ -z $verb ]]; then
        mapfile -t candidates <<<"$verbs"
        _qvset_reply "$cur" "" "${candidates[@]}"
        return 0
    fi

    # Which positional the cursor is on: skip options and the values they take.
    local n=0 takesValue positional=()
    for ((i = verbAt + 1; i < cword; i++)); do
        if [[ ${words[i]} == -* ]]; then
            [[ ${words[i]} == *=* ]] && continue
            takesValue=$(awk -F'\t' -v o="${words[i]}" '(" " $1 " ") ~ (" " o " ") { print $2 }' <<<"$options")
            [[ $takesValue == 1 ]] && ((i++))
            continue
        fi
        positional[n++]=${words[i]}
    done
    local -a usage
    mapfile -t usage < <(_qvset_positionals "$qvset" "$verb")
    local name=""
    if ((n < ${#usage[@]})); then
        name=${usage[n]}
    elif ((${#usage[@]} > 0)) && [[ ${usage[-1]} == *... ]]; then
        name=${usage[-1]}
    fi
    case ${name%...} in
        MODEL) mapfile -t candidates < <(_qvset_models "$qvset") ;;
        SETTING)
            local model
            for ((i = 0; i < ${#usage[@]}; i++)); do
                [[ ${usage[i]} == MODEL ]] && model=${positional[i]}
            done
            [[ -n $model ]] && mapfile -t candidates < <(_qvset_settings "$qvset" "$model")
            nospace=1
            ;;
        VERB) mapfile -t candidates <<<"$verbs" ;;
        FILE | PROFILE) mapfile -t candidates < <(compgen -f -- "$cur") ;;
    esac
    _qvset_reply "$cur" "$nospace" "${candidates[@]}"
}

# COMPREPLY from the candidates that start with the word; "nospace" lets key= and file: go on.
_qvset_reply() {  # CUR NOSPACE CANDIDATE...
    local cur=$1 nospace=$2 c
    shift 2
    COMPREPLY=()
    for c in "$@"; do
        [[ -n $c && $c == "$cur"* ]] && COMPREPLY+=("$c")
    done
    if [[ -n $nospace ]]; then
        # Only a key= or a file: that goes on keeps the cursor on the word.
        local stop=1
        for c in "${COMPREPLY[@]}"; do [[ $c == *[=:/] ]] || stop=""; done
        [[ -n $stop && ${#COMPREPLY[@]} -gt 0 ]] && compopt -o nospace 2>/dev/null
    fi
    # Bash replaces only the part after the last : or = of the word.
    if [[ -n ${COMP_LINE-} && $cur == *[:=]* ]]; then
        local cut=${cur%"${cur##*[:=]}"}
        COMPREPLY=("${COMPREPLY[@]#"$cut"}")
    fi
}

complete -F _qvset qvset
