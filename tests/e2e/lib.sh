# The end-to-end tests' common ground, sourced by each test script: a private
# X server, the real game in it, screen captures cut down to the game's
# 640 x 480 frame, and the checks made on their pixels and on the sound.
#
# What the tests rely on, as seen under Xvfb with no window manager: the
# game's window covers the whole screen and shows the frame scaled by the
# largest whole factor that fits, centred on black; in relative mouse mode
# only relative motion reaches the game (xdotool mousemove_relative); the game
# holds while another window has the keyboard focus.
#
# Each test works in scratch/ under the folder CTest runs it in, made afresh,
# and leaves its captures and logs there for a look after a failure.

set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
say() { echo "-- $*"; }

# Moments are microseconds since the epoch; since gives the seconds from one.
now() { echo "${EPOCHREALTIME/./}"; }
since() {
    local elapsed=$((${EPOCHREALTIME/./} - $1))
    printf '%d.%02d' $((elapsed / 1000000)) $((elapsed % 1000000 / 10000))
}
# Whether decimal $1 <= decimal $2; false if either is missing.
atmost() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && b != "" && a + 0 <= b + 0) }'; }

# Every process a test starts is ended when it exits, the last started first.
started=()
alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}
stop() {
    kill "$1" 2>/dev/null || return 0
    local i
    for i in $(seq 30); do
        alive "$1" || break
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        stop "${started[i]}"
    done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A fresh scratch/ whose data/ holds links to the sounds made in source tree $1.
scratchfolder() {
    rm -rf scratch
    mkdir -p scratch/data
    cd scratch
    work=$PWD
    local sound found=0
    for sound in "$1"/data/*.ogg; do
        [[ -e $sound ]] || continue
        ln -s "$sound" data/
        found=1
    done
    ((found)) || fail "no sounds in $1/data: tools/setup makes them"
}

# Runs $2... (cmake --install, cpack), which writes install_manifest.txt into
# build folder $1, and puts back the manifest a real install left there.
manifestkept() {
    local manifest=$1/install_manifest.txt status=0
    shift
    if [[ -f $manifest ]]; then cp "$manifest" "$work/manifest.kept"; fi
    "$@" || status=$?
    if [[ -f $work/manifest.kept ]]; then mv "$work/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
    return $status
}

# Starts an X server with one screen of $1 (for example 1920x1080) and points
# DISPLAY at it. Sets framebox, the game frame's place on the screen, and
# scale, the whole factor it is drawn at.
startx() {
    rm -f "$work/displayno"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/displayno" 2>"$work/xvfb.log" &
    started+=($!)
    local i
    for i in $(seq 100); do
        [[ -s $work/displayno ]] && break
        sleep 0.1
    done
    [[ -s $work/displayno ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -1 "$work/displayno")"
    unset WAYLAND_DISPLAY
    local width=${1%x*} height=${1#*x}
    scale=$((width / 640 < height / 480 ? width / 640 : height / 480))
    framebox="$((640 * scale))x$((480 * scale))+$(((width - 640 * scale) / 2))+$(((height - 480 * scale) / 2))"
    say "screen $1: the frame drawn at ${scale}x in $framebox"
}

# Starts the game ($@: the program and its arguments) with its sound written
# to audio.raw, and waits for its window. Sets game, its process, and window.
startgame() {
    rm -f "$work/audio.raw"
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" "$@" >"$work/game.log" 2>&1 &
    game=$!
    started+=("$game")
    window=$(findwindow 20 --name '^Quillorb$') || fail "no game window within 20 s: $(cat "$work/game.log")"
}

# The first window that xdotool search finds with arguments $2..., searched
# for up to $1 seconds. A search walks every window, and one that goes away
# meanwhile (the game's look at its renderer, in a child process, opens one)
# ends it with an X error; the next search is made afresh.
findwindow() {
    local from windows
    from=$(now)
    until windows=$(xdotool search "${@:2}" 2>/dev/null); do
        atmost "$(since "$from")" "$1" || return 1
        sleep 0.1
    done
    echo "${windows%%$'\n'*}"
}

# Waits up to $2 seconds from moment $1 for the game to end. Sets quittime,
# the seconds from that moment, and gamestatus, its exit status. The wait
# looks at the process every 10 ms without starting any other.
waitexit() {
    local stat deadline=$(($1 + $2 * 1000000))
    while read -r stat 2>/dev/null </proc/"$game"/stat && [[ ${stat##*) } != Z* ]]; do
        ((${EPOCHREALTIME/./} <= deadline)) || fail "the game had not ended $2 s later"
        sleep 0.01
    done
    quittime=$(since "$1")
    gamestatus=0
    wait "$game" || gamestatus=$?
    local pid others=()
    for pid in "${started[@]}"; do
        [[ $pid == "$game" ]] || others+=("$pid")
    done
    started=("${others[@]}")
}

# Captures the game's frame, at its own 640 x 480, into $1 (a .ppm), and the
# whole screen into screen.ppm if $2 is "screen".
capture() {
    if [[ ${2:-} == screen ]]; then
        convert x:root -depth 8 "$work/screen.ppm"
        convert "$work/screen.ppm" -crop "$framebox" +repage -sample 640x480 "$work/$1"
    else
        # One process: on a busy machine each one started takes a while.
        convert x:root -crop "$framebox" +repage -sample 640x480 -depth 8 "$work/$1"
    fi
}

# Captures into $1 until check $2 passes on it, for at most $3 seconds; the
# whole screen too if $4 is "screen". The limit is only how long a game that
# never gets there is waited for: on a busy machine one capture may take a
# few seconds.
pollfor() {
    local from
    from=$(now)
    while :; do
        capture "$1" "${4:-}"
        "$2" "$1" && return 0
        atmost "$(since "$from")" "$3" || return 1
        sleep 0.1
    done
}

# The share of the pixels of box $2 (WxH+X+Y) of frame $1 that differ from
# picture $3, of the box's size, counting only where $3 is not pure black
# (the transparent colour of the game's pictures).
differing() {
    convert \( "$work/$1" -crop "$2" +repage \) "$3" \
            \( -clone 1 -threshold 0 -colorspace gray -threshold 0 \) \
            \( -clone 0,1 -compose difference -composite -threshold 0 -colorspace gray -threshold 0 \
               -clone 2 -compose multiply -composite \) \
            -delete 0,1 -format '%[fx:mean] ' info: |
        awk '{ printf "%.4f", ($1 > 0 ? $2 / $1 : 1) }'
}
# Whether box $2 of frame $1 shows picture $3, all but share $4 of it.
shows() { atmost "$(differing "$1" "$2" "$3")" "$4"; }

# "COUNT WxH+X+Y": how many pixels of exactly colour $3 box $2 of frame $1
# holds, and their bounding box within it.
colourbox() {
    convert "$work/$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" \
            -format '%[fx:round(mean*w*h)] %@' info: 2>/dev/null
}

# The bounding box, within box $2 of frame $1, of the pixels brighter than $3
# percent, leaving out the stars (specks too thin to hold a 3 x 3 square).
brightbox() {
    convert "$work/$1" -crop "$2" +repage -colorspace gray -threshold "$3%" \
            -morphology Open Square:1 -format '%@' info: 2>/dev/null
}

# Whether the last screen captured shows the frame as a sharp whole-number
# enlargement (every frame pixel a square block) with black all around it.
sharpandcentred() {
    local screen=$work/screen.ppm w=${framebox%%x*} rest=${framebox#*x} h x y
    IFS=+ read -r h x y <<<"$rest"
    [[ $(convert \( "$screen" -crop "$framebox" +repage \) \( +clone -sample 640x480 -sample "${w}x${h}!" \) \
                 -compose difference -composite -format '%[fx:maxima]' info:) == 0 ]] || return 1
    [[ $(convert "$screen" -fill black -draw "rectangle $x,$y $((x + w - 1)),$((y + h - 1))" \
                 -format '%[fx:maxima]' info:) == 0 ]]
}

# The sound written so far, in bytes (44100 frames a second, 4 bytes each).
audiomark() { stat -c %s "$work/audio.raw"; }
# The number of non-zero bytes of sound written since mark $1; at least a
# fifth of a second must have been written.
soundsince() {
    local to
    to=$(audiomark)
    ((to - $1 >= 35280)) || fail "only $((to - $1)) bytes of sound were written; is SDL's disk audio there?"
    tail -c +$(($1 + 1)) "$work/audio.raw" | head -c $((to - $1)) | tr -d '\0' | wc -c
}

# The high-score file holds exactly the bytes $1 (hex, least significant first).
hiscoreis() {
    [[ -f $work/data/hiscore.dat ]] || fail "there is no data/hiscore.dat"
    local held
    held=$(od -An -tx1 "$work/data/hiscore.dat" | tr -d ' \n')
    [[ $held == "$1" ]] || fail "data/hiscore.dat holds $held, not $1"
}

# The reference frames, drawn on the headless backend by the screenshot maker
# $1 into ref/: the title and the pause screen, and cut from the title screen
# the title image and the ship's body (its flames flicker) at (320, 400).
titlebox=352x110+144+65 # the title image, centred at (320, 120)
references() {
    "$1" ref >/dev/null
    convert ref/title.png -crop "$titlebox" +repage ref/titleimage.png
    convert ref/title.png -crop 30x28+305+380 +repage ref/ship.png
}
titleshows() { shows "$1" "$titlebox" ref/titleimage.png 0.1; }

# The logo intro, full strength: the logo (420 x 236) centred at (320, 220).
logobox=420x236+110+102
logoshows() { shows "$1" "$logobox" "$source/assets/logo.png" 0.02; }
notlogo() { ! logoshows "$1"; }

# Starts the launcher $1 from /, as a menu would, and plays it through the
# logo (a click ends it: Esc is not heard there) to the title screen, where
# Esc quits; the game must end with status 0.
playlauncher() {
    cd /
    startgame "$1"
    cd "$work"
    pollfor logo.ppm logoshows 10 || fail "no logo"
    xdotool click 1
    pollfor title.ppm notlogo 10 || fail "the logo stays after a click"
    xdotool key Escape
    waitexit "$(now)" 5
    ((gamestatus == 0)) || fail "the game ended with status $gamestatus: $(cat "$work/game.log")"
}
