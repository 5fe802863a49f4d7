#!/usr/bin/env bash
# The hostile replay files of tests/replays/hostile (tools/hostile.cpp tells
# what each is): --verify turns each away (exit status 2, one line naming why)
# or finds it not matching (exit status 1) having presented no more than three
# frames beyond those the file declares, in less than SECONDS of the
# processor's time (default 1).
#   tests/replays/hostile.sh QUILLORB SOURCE-DIR [SECONDS]
set -uo pipefail
quillorb=$1
source=$2
limit=${3:-1}
hostile=$source/tests/replays/hostile
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
ln -s "$source/data" data
failed=0

# FILE STATUS FRAMES-OR-REASON: FRAMES, the frames the file declares (the pass
# that oversteps them ends the game, presenting at most three more); REASON,
# what the one line on stderr says.
while read -r file status wanted; do
    TIMEFORMAT='%U %S'
    { time "$quillorb" --verify "$hostile/$file" >out 2>err; echo $? >status; } 2>cpu
    got=$(cat status)
    seconds=$(awk '{ print $1 + $2 }' cpu)
    echo "$file: status $got, $seconds s of processor time: $(head -n 1 out)$(cat err)"
    if [[ $got != "$status" ]]; then
        echo "FAIL: $file gave status $got (wanted $status)"
        failed=1
    fi
    if [[ $status == 2 ]]; then
        if [[ $(wc -l <err) != 1 ]] || ! grep -q "$wanted" err; then
            echo "FAIL: $file is not turned away with one line naming \"$wanted\""
            failed=1
        fi
    else
        frames=$(sed -n 's/.*, \([0-9]*\) frames,.*/\1/p' out | head -n 1)
        if [[ -z $frames ]] || ((frames > wanted + 3)); then
            echo "FAIL: $file presented ${frames:-no} frames (at most $((wanted + 3)))"
            failed=1
        fi
    fi
    if ! awk -v s="$seconds" -v limit="$limit" 'BEGIN { exit !(s < limit) }'; then
        echo "FAIL: $file took $seconds s of processor time (at most $limit)"
        failed=1
    fi
done <<'TABLE'
pause-calls.qbr 1 2
pause-effects.qbr 1 3000
forged-start.qbr 2 not a new game
TABLE
exit $failed
