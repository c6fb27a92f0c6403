# bash completion for zentavo-convert: options, the values of -f, -q, -j,
# --overwrite, --replaygain, --album-by, the encoder choices and --cd, folders for -o, SoundFonts for -s and files.
# Plain compgen only, so it works with or without the bash-completion package.

# The values of `option` that begin with `cur`, in COMPREPLY; false when the
# option takes no value here (so the word is completed as usual).
_zentavo_convert_value()
{
    local option=$1 cur=$2 attached=$3
    case $option in
        -f|--format)
            mapfile -t COMPREPLY < <(compgen -W $'aac\naiff\nalac\nflac\nmp3\nogg\nopus\nwav\nwavpack' -- "$cur") ;;
        --bits)
            mapfile -t COMPREPLY < <(compgen -W $'16\n24\n32f\nsource' -- "$cur") ;;
        --rate)
            mapfile -t COMPREPLY < <(compgen -W $'source\n32000\n44100\n48000' -- "$cur") ;;
        --flac-level)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 0 8)" -- "$cur") ;;
        --opus-mode)
            mapfile -t COMPREPLY < <(compgen -W $'vbr\ncvbr\ncbr' -- "$cur") ;;
        --opus-application)
            mapfile -t COMPREPLY < <(compgen -W $'music\nspeech' -- "$cur") ;;
        --profile)
            local found=()
            local folder
            for folder in "${XDG_CONFIG_HOME:-$HOME/.config}/zentavo/profiles" /usr/share/zentavo/profiles; do
                [[ -d $folder ]] && found+=("$folder"/*.ini)
            done
            found=("${found[@]##*/}")
            mapfile -t COMPREPLY < <(compgen -W "${found[*]%.ini}" -- "$cur") ;;
        --lossy-to-lossy)
            mapfile -t COMPREPLY < <(compgen -W $'always\nlower\nnever' -- "$cur") ;;
        --max-rate)
            mapfile -t COMPREPLY < <(compgen -W $'44100\n48000\n96000' -- "$cur") ;;
        --max-bits)
            mapfile -t COMPREPLY < <(compgen -W $'16\n24' -- "$cur") ;;
        --max-channels)
            mapfile -t COMPREPLY < <(compgen -W $'1\n2\n6\n8' -- "$cur") ;;
        --cue-gaps)
            mapfile -t COMPREPLY < <(compgen -W $'previous\nnext\nomit' -- "$cur") ;;
        --overwrite)
            mapfile -t COMPREPLY < <(compgen -W $'ask\nskip\noverwrite\nrename' -- "$cur") ;;
        --replaygain)
            mapfile -t COMPREPLY < <(compgen -W $'track\nalbum' -- "$cur") ;;
        --album-by)
            mapfile -t COMPREPLY < <(compgen -W $'tags\nfolder' -- "$cur") ;;
        -q|--quality)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 10)" -- "$cur") ;;
        -j|--jobs)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 16)" -- "$cur") ;;
        --read-offset|--release)
            # The drive's own figure, a release's id: nothing to offer.
            COMPREPLY=() ;;
        -b|--bitrate)
            # The rates depend on the target and its encoder: a wrong one is
            # answered with the list.
            COMPREPLY=() ;;
        -o|--output|--mirror)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        --files-from|--playlist)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        --name)
            mapfile -t COMPREPLY < <(compgen -W $'{artist}/{album}/{track:02} - {title}\n{artist} - {title}' -- "$cur") ;;
        -s|--soundfont)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[sS][fF]2' -- "$cur") ;;
        --cd)
            # Only "--cd=DEVICE" names a drive; a word after "--cd" is a file.
            [[ -n $attached ]] || return 1
            local drives
            drives=$(compgen -G '/dev/sr[0-9]*'; compgen -G '/dev/cdrom*')
            mapfile -t COMPREPLY < <(compgen -W "$drives" -- "$cur") ;;
        *) return 1 ;;
    esac
    return 0
}

_zentavo_convert()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local option="" attached="" prefix=""
    COMPREPLY=()

    # After "--" every word is a file.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
        fi
    done

    # bash splits "--overwrite=sk" into "--overwrite" "=" "sk" unless "=" is
    # taken out of COMP_WORDBREAKS; both ways end up here as option and value.
    if [[ $cur == = && $prev == --* ]]; then
        option=$prev cur="" attached=1
    elif [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD-2]} == --* ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]} attached=1
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} cur=${cur#*=} attached=1 prefix=${option}=
    else
        case $prev in
            -f|--format|-b|--bitrate|-q|--quality|-o|--output|-s|--soundfont|--overwrite|-j|--jobs|--cue-gaps|--replaygain|--album-by|--name|--files-from|--playlist|--bits|--rate|--flac-level|--opus-mode|--opus-application|--max-rate|--max-bits|--max-channels|--cover-size|--profile|--lossy-to-lossy|--read-offset|--release|--mirror|--settle)
                option=$prev ;;
        esac
    fi

    if [[ -n $option ]] && _zentavo_convert_value "$option" "$cur" "$attached"; then
        # The word still holds the option ("--overwrite=sk"): so must the answers.
        [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return
    fi

    if [[ $cur == -* ]]; then
        local options=(--format --bitrate --quality --output --soundfont --overwrite
            --yes --no --keep-going --jobs --cd --recursive --keep-folders --beside-sources --list
            --no-tags --tags --split-cue --cue-gaps --verbose --help --version
            --replaygain --album-by --normalize --loudness
            --name --update --files-from --null --playlist --trash-sources
            --plan --dry-run --no-space-check --json
            --shard --shard-count --results --merge-results --from-plan
            --mirror --watch --settle --adopt --no-prune --covers
            --read-offset --secure --lookup --no-lookup --release --cover-art --no-cover-art
            --find-offset --de-emphasis --keep-pre-emphasis --cd-image
            --vbr --cbr --flac-level --verify --bits --rate --mono --opus-mode --opus-application
            --max-rate --max-bits --max-channels --cover-size --cover-jpeg --id3v2.3
            --profile --list-profiles --copy-same-format --lossy-to-lossy
            -f -b -q -o -s -y -n -k -j -r -l -v -h -V -u -0 --)
        mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
        return
    fi

    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _zentavo_convert zentavo-convert
