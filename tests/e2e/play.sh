#!/usr/bin/env bash
# The real game in a real window, played like a player would: the logo, the
# title screen, focus lost and regained, a click that starts a game and the
# get-ready banner after it, the ship steered by relative mouse motion and kept
# in its box, the pause screen and its music volume, and Esc, which quits and
# saves the high score.
#   play.sh QUILLORB SHOTS SOURCE-DIR SCREEN        (SCREEN: 640x480, 1920x1080 ...)
# SHOTS, the screenshot maker, draws the reference frames on the headless
# backend; what the window shows is held against them pixel for pixel.
source "$(dirname "$0")/lib.sh"
program=$1 shots=$2 source=$3 screen=$4

scratchfolder "$source"
# A negative high score: the first frame raises it to 0, which is then saved.
printf '\xff\xff\xff\xff' >data/hiscore.dat
references "$shots"

# The ship, its body centred on ($2, $3).
shipat() { shows "$1" "30x28+$(($2 - 15))+$(($3 - 20))" ref/ship.png 0.1; }
# The get-ready banner, centred at (320, 200).
bannerbox() { brightbox "$1" 480x160+80+120 40; }
bannershows() { [[ $(bannerbox "$1") != 0x0+* ]]; }
# The pause texts: "** Paused **" in white at y 180, the music and the effect
# volume lines in yellow at y 210 and 230, each centred on x 320.
pausetext() { colourbox "$1" 640x16+0+180 white; }
musicline() { colourbox "$1" 640x16+0+210 yellow; }
effectline() { colourbox "$1" 640x16+0+230 yellow; }
refpause=$(pausetext ref/pause.png) refmusic=$(musicline ref/pause.png) refeffect=$(effectline ref/pause.png)
pauseshows() {
    [[ $(pausetext "$1") == "$refpause" && $(musicline "$1") == "$refmusic" && $(effectline "$1") == "$refeffect" ]]
}
# After F2 the music line ends in "(off)" instead of "(100%)": a character
# shorter, so it starts 4 pixels further right and ends 4 pixels sooner.
musicoffshows() {
    local count box w h x y
    IFS=' x+' read -r count w h x y <<<"$refmusic"
    read -r count box <<<"$(musicline "$1")"
    [[ $box == "$((w - 8))x$h+$((x + 4))+$y" && $(effectline "$1") == "$refeffect" ]]
}
pausegone() { [[ $(pausetext "$1") == "0 "* ]]; }
topleft() { shipat "$1" 95 280; }
bottomright() { shipat "$1" 545 460; }

startx "$screen"
startgame "$program"

say "the logo intro"
pollfor logo.ppm logoshows 10 screen ||
    fail "no logo at (320, 220): $(differing logo.ppm "$logobox" "$source/assets/logo.png") of it differs"
# The intro ends by itself 399 frames in, and on a busy machine the checks of
# its pixels take seconds, so they are made on the capture after the click.
xdotool click 1
sharpandcentred || fail "the frame is not drawn sharp at ${scale}x in $framebox with black around it"
for caption in 84x21+80+0 84x21+278+0 84x21+478+0; do
    convert ref/title.png -crop "$caption" +repage ref/caption.png
    shows logo.ppm "$caption" ref/caption.png 0.1 || fail "the caption at $caption is not there"
done
for bar in 80x480+0+0 80x480+560+0; do
    [[ $(convert "$work/logo.ppm" -crop "$bar" -format '%[fx:maxima]' info:) == 0 ]] || fail "the side bar $bar is not black"
done

say "the click: the title screen"
pollfor title.ppm titleshows 10 || fail "no title image at (320, 120): $(differing title.ppm "$titlebox" ref/titleimage.png) differs"

say "the focus goes to another window: the picture and the music hold"
xmessage -geometry +0+0 "elsewhere" &
started+=($!)
other=$(findwindow 10 --class Xmessage) || fail "no second window"
timeout 10 xdotool windowfocus --sync "$other" || fail "the other window did not get the focus"
sleep 0.5
mark=$(audiomark)
capture away1.ppm
sleep 0.7
capture away2.ppm
cmp -s "$work/away1.ppm" "$work/away2.ppm" || fail "the picture moved while the focus was elsewhere"
[[ $(soundsince "$mark") == 0 ]] || fail "sound played while the focus was elsewhere"

say "the focus comes back: both go on"
timeout 10 xdotool windowfocus --sync "$window" || fail "the game did not get the focus back"
sleep 0.3
mark=$(audiomark)
capture back1.ppm
sleep 0.5
capture back2.ppm
! cmp -s "$work/back1.ppm" "$work/back2.ppm" || fail "the picture stands still after the focus came back"
(($(soundsince "$mark") > 1000)) || fail "the music is silent after the focus came back"
stop "${started[-1]}"
unset 'started[-1]'

say "a click starts a game; the get-ready banner shows 81 frames (1.35 s) later"
xdotool click 1
clicked=$(now)
lastwithout=0
while :; do
    begun=$(since "$clicked")
    capture banner.ppm
    ended=$(since "$clicked")
    bannershows banner.ppm && break
    lastwithout=$begun
    atmost "$ended" 20 || fail "no get-ready banner within 20 s of the click"
    # A breath between captures: back to back, the grabs of the whole screen
    # take the X server and the cores from the game they are timing.
    sleep 0.2
done
say "first seen in a capture made ${begun}-${ended} s after the click, not yet in one begun at ${lastwithout} s"
atmost 1.0 "$ended" || fail "the banner showed before 1.0 s"
atmost "$lastwithout" 3.0 || fail "the banner showed after 3.0 s"
IFS=x+ read -r w h x y <<<"$(bannerbox banner.ppm)"
((x + w / 2 + 80 >= 318 && x + w / 2 + 80 <= 322 && y + h / 2 + 120 >= 194 && y + h / 2 + 120 <= 206)) ||
    fail "the banner ($(bannerbox banner.ppm) in the box at (80, 120)) is not centred at (320, 200)"

say "play: the ship follows the mouse's relative motion"
# Until play begins the ship waits at (320, 400), and the last get-ready frame
# puts the pointer back there, so a move made before then is undone.
moved=$(now)
while :; do
    xdotool mousemove_relative -- $((-100 * scale)) $((-50 * scale))
    sleep 0.3
    capture ship.ppm
    shipat ship.ppm 220 350 && break
    shipat ship.ppm 320 400 || fail "the ship is neither at (320, 400) nor at (220, 350) after the move"
    atmost "$(since "$moved")" 20 || fail "the ship did not follow the mouse within 20 s"
done
say "and stays in its box: x 95..545, y 280..460"
xdotool mousemove_relative -- -1000 -1000
pollfor ship.ppm topleft 10 || fail "the ship is not at (95, 280) after a move far up and left"
xdotool mousemove_relative -- 1000 1000
pollfor ship.ppm bottomright 10 || fail "the ship is not at (545, 460) after a move far down and right"

say "Space: the pause screen"
xdotool key space
pollfor pause.ppm pauseshows 10 || fail "the pause texts are not where they belong: $(pausetext pause.ppm), $(musicline pause.ppm), $(effectline pause.ppm); expected $refpause, $refmusic, $refeffect"

say "F2: the music goes from (100%) to (off), and silent"
xdotool key F2
pollfor pause.ppm musicoffshows 10 || fail "the music line is $(musicline pause.ppm) after F2, from $refmusic"
sleep 0.1
mark=$(audiomark)
sleep 0.4
[[ $(soundsince "$mark") == 0 ]] || fail "the music still sounds at volume (off)"

say "Space leaves the pause; the mouse moved meanwhile does not move the ship"
xdotool mousemove_relative -- $((-200 * scale)) $((-100 * scale))
xdotool key space
pollfor pause.ppm pausegone 10 || fail "the pause screen stays after Space"
sleep 0.2
capture ship.ppm
bottomright ship.ppm || fail "the ship left (545, 460) during the pause"

say "Esc quits within a second and saves the high score"
xdotool key Escape
pressed=$(now)
waitexit "$pressed" 5
say "the game ended ${quittime} s after Esc"
atmost "$quittime" 1.0 || fail "the game took ${quittime} s to end"
((gamestatus == 0)) || fail "the game ended with status $gamestatus: $(cat "$work/game.log")"
hiscoreis 00000000
say "passed"
