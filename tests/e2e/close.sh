#!/usr/bin/env bash
# A request to close the window, as a window manager's close button sends it,
# ends the game on the title screen within a second, and the high score is
# written back to data/hiscore.dat.
#   close.sh QUILLORB SHOTS CLOSEWINDOW SOURCE-DIR
# SHOTS, the screenshot maker, draws the reference title screen; CLOSEWINDOW
# sends the request.
source "$(dirname "$0")/lib.sh"
program=$1 shots=$2 closewindow=$3 source=$4

scratchfolder "$source"
# A high score of 1234, in a file dated long ago: it must be written anew.
printf '\xd2\x04\x00\x00' >data/hiscore.dat
touch -d 2001-01-01 data/hiscore.dat
references "$shots"

startx 640x480
startgame "$program"
pollfor logo.ppm logoshows 10 || fail "no logo"
xdotool click 1
pollfor title.ppm titleshows 10 || fail "no title screen"

say "the window is asked to close"
"$closewindow" "$window"
asked=$(now)
waitexit "$asked" 5
say "the game ended ${quittime} s after the request"
atmost "$quittime" 1.0 || fail "the game took ${quittime} s to end"
((gamestatus == 0)) || fail "the game ended with status $gamestatus: $(cat "$work/game.log")"
hiscoreis d2040000
(($(stat -c %Y data/hiscore.dat) > $(date -d 2001-01-02 +%s))) || fail "data/hiscore.dat was not written"
say "passed"
