# Sourced first by each of the bash scripts beside it, with the script's
# arguments:
#
#   script_options="--runs --scale"          # the options it knows, if any
#   source "$(dirname "$0")/script_help.sh" "$@"
#
# --help (or -h) prints the script's opening comment, its usage, and ends
# it with 0 before it does anything else; an option it does not know ends
# it with a line on stderr and 2. Its other arguments are its own.
script_help_usage() {
    # The comment after the #! line, up to the first line that is not one.
    sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0"
}
for script_help_argument in "$@"; do
    case $script_help_argument in
    -h | --help)
        script_help_usage
        exit 0
        ;;
    -*)
        case " ${script_options:-} " in
        *" ${script_help_argument%%=*} "*) ;;
        *)
            echo "$(basename "$0"): unknown option '$script_help_argument' (see 'scripts/$(basename "$0") --help')" >&2
            exit 2
            ;;
        esac
        ;;
    esac
done
unset script_help_argument
