#!/usr/bin/env bash
# The real program under faults, in a private X server: each row starts the
# game, does one bad thing to it and checks that it ended with status 0,
# having said no more than it should and left the high-score file whole.
#   run.sh ROW QUILLORB CLOSEWINDOW SOURCE-DIR
# Rows:
#   sigterm, sigint,     the signal in play: the high score is saved
#   sighup, sigquit
#   close-in-play        the window closed in play: saved
#   close-in-pause       the window closed on the pause screen: saved
#   close-in-suspend     the window closed while the title screen waits in
#                        the background (the focus on another window): saved
#   readonly-data        data/ cannot be written (the game run as nobody):
#                        one line says so, the old file stays whole
#   no-audio             no audio device: one line says so, the game plays
#   missing-sounds       no sound files and a folder named hiscore.dat: each
#                        file loaded is named once, the save fails in one line
#   broken-sounds        every sound file cut in half and a 3-byte high-score
#                        file: each file named once, a valid file saved
#   stderr-gone          the game's stderr a pipe whose reader has ended, and
#                        no audio device, so that the game's first line goes
#                        nowhere: it plays on and saves
#   left-save            the temporary file of a save that died, beside files
#                        named nearly so: the next start removes it alone
source "$(dirname "$0")/../e2e/lib.sh"
row=$1 program=$2 closewindow=$3 source=$4

# The last run of readonly-data may have left a folder that cannot be emptied.
chmod -R u+w scratch 2>/dev/null || true
scratchfolder "$source"
printf '\xd2\x04\x00\x00' >data/hiscore.dat # 1234
touch -d 2001-01-01 data/hiscore.dat
run=("$program")

# The file was written at the end (it is dated today) and holds $1.
saved() {
    hiscoreis "$1"
    (($(stat -c %Y data/hiscore.dat) > $(date -d 2001-01-02 +%s))) || fail "data/hiscore.dat was not written"
}
# How many lines of the game's output hold $1.
said() { grep -c -F -- "$1" "$work/game.log" || true; }
# Each sound file of $@ is named in exactly one line.
eachnamedonce() {
    local name
    for name in "$@"; do
        [[ $(said "data/$name.ogg") == 1 ]] || fail "data/$name.ogg is named $(said "data/$name.ogg") times: $(cat "$work/game.log")"
    done
}
# The fifteen effects, loaded at the start, and the title and first wave's
# music, loaded at the intro and at a game's get-ready.
loaded=(shot1 hypersp gstart endwave bround bhit bhit1 lswarm sswarm sbhit sbdie shipdie flyaway beewarp hscore
        techno3 techno1)

# A click past the logo, once it shows: the title screen.
titlescreen() {
    pollfor logo.ppm logoshows 10 || fail "no logo"
    xdotool click 1
    pollfor title.ppm notlogo 10 || fail "the logo stays after a click"
}
# Then a click that starts a game (whose get-ready loads the first wave's
# music).
gamestarted() {
    titlescreen
    xdotool click 1
}
# Then waits for the get-ready (4.45 s) to be over.
playing() {
    gamestarted
    sleep 5
}
# Space until the pause screen shows its yellow volume lines. A Space in the
# get-ready is not heard and another would leave the pause, so each press has
# time to show on a busy machine.
pausescreen() {
    local tries
    for tries in 1 2 3; do
        xdotool key space
        pollfor pause.ppm pauseshows 10 && return 0
    done
    fail "no pause screen"
}
pauseshows() { [[ $(colourbox "$1" 640x16+0+210 yellow) != 0\ * ]]; }
# The game's own end: waits for it and checks its status.
ended() {
    waitexit "$1" 5
    ((gamestatus == 0)) || fail "the game ended with status $gamestatus: $(cat "$work/game.log")"
    say "the game ended with status 0, ${quittime} s later"
}

case $row in
# A program started in the background by a script begins with SIGINT and
# SIGQUIT ignored, and the game leaves an ignored signal ignored.
sigint | sigquit) run=(env --default-signal="${row^^}" "$program") ;;
stderr-gone)
    # The reader is known to have ended when a write to the pipe fails.
    # Waiting for it (`wait $!`) is not enough: bash may have reaped a process
    # substitution before the wait and then answers the wait with a failing
    # status, which ends this script.
    exec {gone}> >(:)
    until ! (trap '' PIPE && echo >&"$gone") 2>/dev/null; do
        sleep 0.01
    done
    run=(bash -c 'exec 2>&"$0" && exec "$@"' "$gone" env SDL_AUDIODRIVER=nosuchdriver "$program")
    ;;
left-save)
    (exit 0) &
    dead=$!
    wait $dead
    # Ours: a save by a process that has ended. Not ours: the same by a
    # process still running (this script), and names that only look alike.
    left=hiscore.dat.$dead.tmp
    others=(hiscore.dat.$$.tmp hiscore.dat.0$dead.tmp hiscore.dat.$dead.tmp.bak hiscore.dat.bak)
    for name in "$left" "${others[@]}"; do
        printf '\x01\x00\x00\x00' >"data/$name"
    done
    ;;
readonly-data)
    if (($(id -u) == 0)); then
        run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "$program")
        chmod a+rwx "$work" # for the sound it writes; data/ stays root's
    else
        chmod a-w data
    fi
    ;;
no-audio) run=(env SDL_AUDIODRIVER=nosuchdriver "$program") ;;
missing-sounds)
    rm data/*.ogg data/hiscore.dat
    mkdir -p data/hiscore.dat/inside
    ;;
broken-sounds)
    for sound in "$source"/data/*.ogg; do
        rm "data/${sound##*/}"
        head -c $(($(stat -c %s "$sound") / 2)) "$sound" >"data/${sound##*/}"
    done
    printf '\xd2\x04\x00' >data/hiscore.dat
    ;;
esac

startx 640x480
startgame "${run[@]}"
case $row in
sigterm | sigint | sighup | sigquit)
    playing
    signal=${row#sig}
    say "SIG${signal^^} in play"
    kill -"${signal^^}" "$game"
    ended "$(now)"
    saved d2040000
    ;;
close-in-play)
    playing
    say "the window closed in play"
    "$closewindow" "$window"
    ended "$(now)"
    saved d2040000
    ;;
close-in-pause)
    playing
    pausescreen
    say "the window closed on the pause screen"
    "$closewindow" "$window"
    ended "$(now)"
    saved d2040000
    ;;
close-in-suspend)
    titlescreen
    xmessage -geometry +0+0 "elsewhere" &
    started+=($!)
    other=$(findwindow 10 --class Xmessage) || fail "no second window"
    timeout 10 xdotool windowfocus --sync "$other" || fail "the other window did not get the focus"
    sleep 0.5
    say "the window closed while the game waits in the background"
    "$closewindow" "$window"
    ended "$(now)"
    saved d2040000
    ;;
readonly-data)
    titlescreen
    xdotool key Escape
    ended "$(now)"
    [[ $(said "cannot write data/hiscore.dat") == 1 ]] || fail "no one line about the save: $(cat "$work/game.log")"
    hiscoreis d2040000
    (($(stat -c %Y data/hiscore.dat) < $(date -d 2001-01-02 +%s))) || fail "data/hiscore.dat was touched"
    ;;
no-audio)
    gamestarted
    sleep 1
    xdotool key Escape
    ended "$(now)"
    [[ $(said "no sound") == 1 ]] || fail "no one line about the sound: $(cat "$work/game.log")"
    saved d2040000
    ;;
missing-sounds | broken-sounds)
    gamestarted
    sleep 1
    say "F1 back to the title music, which is loaded again, then Esc"
    xdotool key F1
    sleep 1.5
    xdotool key Escape
    ended "$(now)"
    eachnamedonce "${loaded[@]}"
    [[ $(said "cannot load") == "${#loaded[@]}" ]] || fail "other lines: $(cat "$work/game.log")"
    if [[ $row == missing-sounds ]]; then
        [[ $(said "cannot write data/hiscore.dat") == 1 ]] || fail "no one line about the save: $(cat "$work/game.log")"
        [[ -d data/hiscore.dat/inside ]] || fail "the folder named hiscore.dat is gone"
    else
        saved 00000000
    fi
    ;;
stderr-gone)
    gamestarted
    sleep 1
    xdotool key Escape
    ended "$(now)"
    saved d2040000
    ;;
left-save)
    sleep 1
    xdotool click 1
    sleep 0.5
    xdotool key Escape
    ended "$(now)"
    saved d2040000
    [[ ! -e data/$left ]] || fail "data/$left is still there"
    for name in "${others[@]}"; do
        [[ $(od -An -tx1 "data/$name" | tr -d ' \n') == 01000000 ]] || fail "data/$name was touched"
    done
    ;;
*) fail "no row $row" ;;
esac
say "passed"
