#!/usr/bin/env bash
# quillorb_longgame makes the same file twice from the same arguments, byte for
# byte, a game of exactly the frames asked for that --verify finds matching
# (bench/run keeps the hour's game between runs and measures with it); with
# --generator, the same game from a dealt generator state, which its start
# holds (little-endian).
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
"$longgame" dealt.qbr 3600 7 --generator 0123456789abcdef
"$quillorb" --verify dealt.qbr | grep -qx 'matches the recording'
od -An -tx1 -v dealt.qbr | tr -d ' \n' | grep -q efcdab8967452301
