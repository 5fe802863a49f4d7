#!/usr/bin/env bash
# The Windows program's command line under wine: the replay fixtures verified
# with the very lines the native program prints (Windows ends them with a
# carriage return), one of them from a folder whose name is not ASCII, and
# --help and --version on the console's output.
#   cli.sh WINE QUILLORB.EXE NATIVE-QUILLORB SOURCE-DIR
set -euo pipefail
wine=$1 program=$2 native=$3 source=$4
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The Windows program's output, carriage returns taken out, and its status.
windows() {
    status=0
    said=$("$wine" "$program" "$@" 2>&1 | tr -d '\r') || status=$?
}

for fixture in "$source"/tests/replays/*.qbr; do
    expected=$("$native" --verify "$fixture")
    windows --verify "Z:$fixture"
    echo "${fixture##*/}: $said"
    [[ $said == "$expected" && $status == 0 ]] || fail "under wine ($status): '$said'; natively: '$expected'"
done

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/Spielstände ✓"
cp "$source/tests/replays/wave1-dies.qbr" "$folder/Spielstände ✓/Größter Sieg.qbr"
windows --verify "Z:$folder/Spielstände ✓/Größter Sieg.qbr"
[[ $said == "$("$native" --verify "$source/tests/replays/wave1-dies.qbr")" ]] ||
    fail "a replay under a name that is not ASCII: '$said'"

windows --help
[[ $said == "$("$native" --help)" ]] || fail "--help says: '$said'"
windows --version
[[ $said == "Quillorb v"*", gcc "* ]] || fail "--version says: '$said'"
echo "$said"
windows --bogus
[[ $said == *"unknown option"* && $status == 2 ]] || fail "a wrong option ($status): '$said'"
echo passed
