#!/usr/bin/env bash
# quillorb_longgame makes the same file twice from the same arguments, byte for
# byte, a game of exactly the frames asked for that --verify finds matching
# (bench/run keeps the hour's game between runs and measures with it).
#   tests/replays/longgame.sh QUILLORB QUILLORB_LONGGAME SOURCE-DIR
set -euo pipefail
quillorb=$1
longgame=$2
source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
ln -s "$source/data" data
"$longgame" one.qbr 3600 7
"$longgame" two.qbr 3600 7
cmp one.qbr two.qbr
"$quillorb" --verify one.qbr | tee out
grep -q ', 3600 frames,' out
grep -qx 'matches the recording' out
