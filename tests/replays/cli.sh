#!/usr/bin/env bash
# The program's command line: --help, --version, an unknown option, and
# --verify of a good replay, of one whose recorded score was altered, and of
# files that are no replay (each gives one line and exit status 2, as it does
# given alone); a good replay given alone is watched to its end.
#   tests/replays/cli.sh QUILLORB SOURCE-DIR
set -uo pipefail
quillorb=$1
source=$2
good=$source/tests/replays/wave1-dies.qbr
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# Like the game, a replay plays its sounds from data/ (unheard by --verify).
ln -s "$source/data" data
failed=0

# expect STATUS STDERR-LINES ARGS...
expect() {
    local status=$1 lines=$2
    shift 2
    "$quillorb" "$@" >out 2>err
    local got=$?
    if [[ $got != "$status" || $(wc -l <err) != "$lines" ]]; then
        echo "FAIL: quillorb $* gave status $got (wanted $status) and $(wc -l <err) lines on stderr (wanted $lines):"
        cat out err
        failed=1
    fi
}

expect 0 0 --help
grep -q -- '--verify FILE' out || { echo "FAIL: --help does not name --verify"; failed=1; }
expect 0 0 --version
grep -q 'Quillorb v1.18' out || { echo "FAIL: --version does not name the game"; failed=1; }
expect 2 1 --frobnicate
expect 2 1 --verify
expect 2 1 --verify "$good" extra

expect 0 0 --verify "$good"
grep -q 'matches the recording' out || { echo "FAIL: a good replay does not match"; failed=1; }

# The final score sits after the mark (4), the version (2), the build's length
# (1) and text, the passes, calls and frames (4 each).
cp "$good" altered.qbr
buildlength=$(od -An -tu1 -j6 -N1 altered.qbr | tr -d ' ')
printf '\x07' | dd of=altered.qbr bs=1 seek=$((7 + buildlength + 12)) conv=notrunc status=none
expect 1 0 --verify altered.qbr
grep -q 'differs from the recording' out || { echo "FAIL: an altered replay is not told apart"; failed=1; }

head -c 100 "$good" >cut.qbr
mkfifo fifo.qbr
mkdir folder.qbr
head -c $((17 << 20)) /dev/zero >huge.qbr
for bad in missing.qbr cut.qbr "$source/assets/logo.png" fifo.qbr folder.qbr huge.qbr /dev/null; do
    expect 2 1 --verify "$bad"
    expect 2 1 "$bad"
done

# In SDL's window without a screen, which says so in one line; the replay is
# watched at its own pace, some twenty seconds.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy expect 0 1 "$good"
grep -q 'matches the recording' out || { echo "FAIL: a replay given alone is not watched to its end"; failed=1; }
exit $failed
