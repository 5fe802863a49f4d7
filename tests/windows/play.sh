#!/usr/bin/env bash
# The Windows program under wine in a private X server, installed as the
# release has it (the program, SDL2.dll and data\ with the sounds in one
# folder): the title screen is the native game's to the pixel, a click starts
# a game, and Esc ends it with a 4-byte high score and the game's replay in
# the player's application-data folder, whose name is not ASCII
# (tools/windows/wine). Killed in the middle of a game, the program leaves the
# saved high score whole, and its next start removes the temporary file of a
# save whose program died. Its window closed, it saves and ends. Started from
# the desktop with a file that is no replay, it says so in a message box and
# in its log.
#   play.sh WINE QUILLORB.EXE SHOTS NATIVE-QUILLORB CLOSEWINDOW SOURCE-DIR
source "$(dirname "$0")/../e2e/lib.sh"
wine=$1 program=$2 shots=$3 native=$4 closewindow=$5 source=$6

scratchfolder "$source"
references "$shots"
mkdir program
ln -s "$program" program/quillorb.exe
ln -s "$(dirname "$program")/SDL2.dll" program/SDL2.dll
ln -s "$work/data" program/data
player="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillorb/wine/prefix}/drive_c/Joueur Éloïse/AppData/Local/Quillorb"
rm -rf "$player"

# Starts the program under wine, sound to audio.raw, and waits for its window
# (wine may take a while to start on a busy machine).
startwine() {
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="Z:$work/audio.raw" "$wine" "$work/program/quillorb.exe" \
        >"$work/game.log" 2>&1 &
    game=$!
    started+=("$game")
    window=$(findwindow 180 --name '^Quillorb$') || fail "no game window within 180 s: $(cat "$work/game.log")"
}
# The title image as the native game draws it, every pixel exactly, but where
# the bees and stars of the moment pass in front of it (a few per cent; a
# scaling or a change of colour on the way to the screen would change all).
titleexact() { shows "$1" "$titlebox" ref/titleimage.png 0.05; }
# In play: the title gone, the ship at the foot of the screen (the banner may
# come and go between two captures on a busy machine).
inplay() { ! titleshows "$1" && shows "$1" 30x28+305+380 ref/ship.png 0.1; }
heldbytes() { od -An -tx1 "$player/hiscore.dat" | tr -d ' \n'; }

startx 640x480
say "the program under wine: the logo, then the title screen as the native game draws it"
startwine
pollfor logo.ppm logoshows 60 || fail "no logo: $(cat "$work/game.log")"
xdotool click 1
pollfor title.ppm titleexact 60 ||
    fail "the title screen differs from the native one: $(differing title.ppm "$titlebox" ref/titleimage.png) of the title image"

say "a click starts a game"
xdotool click 1
pollfor play.ppm inplay 60 || fail "no game after the click"

say "Esc ends the program, the high score and the replay saved in the player's folder"
xdotool key Escape
waitexit "$(now)" 60
((gamestatus == 0)) || fail "the program ended with status $gamestatus: $(cat "$work/game.log")"
[[ $(stat -c %s "$player/hiscore.dat") == 4 ]] || fail "no 4-byte hiscore.dat in $player"
"$native" --verify "$player/last.qbr" || fail "the game recorded under Windows does not play back natively"

say "killed in the middle of a game, the program leaves the saved high score whole"
printf '\xd2\x04\x00\x00' >"$player/hiscore.dat"
echo half >"$player/hiscore.dat.999999.tmp"
startwine
pollfor logo.ppm logoshows 60 || fail "no logo: $(cat "$work/game.log")"
xdotool click 1
pollfor title.ppm titleshows 60 || fail "no title screen"
[[ ! -e $player/hiscore.dat.999999.tmp ]] || fail "the dead save's temporary file is still there"
xdotool click 1
pollfor play.ppm inplay 60 || fail "no game after the click"
kill -9 "$game"
waitexit "$(now)" 10
[[ $(heldbytes) == d2040000 ]] || fail "hiscore.dat holds $(heldbytes) after the kill"

say "the window closed on the title screen, the program saves and ends"
touch -d 2001-01-01 "$player/hiscore.dat"
startwine
pollfor logo.ppm logoshows 60 || fail "no logo: $(cat "$work/game.log")"
xdotool click 1
pollfor title.ppm titleshows 60 || fail "no title screen"
"$closewindow" "$window"
waitexit "$(now)" 60
((gamestatus == 0)) || fail "the program ended with status $gamestatus: $(cat "$work/game.log")"
[[ $(heldbytes) == d2040000 ]] || fail "hiscore.dat holds $(heldbytes) after the close"
(($(stat -c %Y "$player/hiscore.dat") > $(date -d 2001-01-02 +%s))) || fail "hiscore.dat was not written"

say "a file that is no replay, opened from the desktop: a message box and the log say so"
# Started by `start`, as by Explorer, the program has no console and no stderr.
echo "not a game" >"$work/Ma partie ✓.qbr"
rm -f "$player/quillorb.log"
"$wine" start /wait /unix "$work/program/quillorb.exe" "Z:$work/Ma partie ✓.qbr" >"$work/game.log" 2>&1 &
game=$!
started+=("$game")
box=$(findwindow 180 --name '^Quillorb$') || fail "no message box within 180 s: $(cat "$work/game.log")"
grep -qF "Ma partie ✓.qbr: not a replay" "$player/quillorb.log" || fail "the log holds: $(cat "$player/quillorb.log")"
"$closewindow" "$box"
waitexit "$(now)" 60
((gamestatus == 2)) || fail "the program ended with status $gamestatus: $(cat "$work/game.log")"
say "passed"
