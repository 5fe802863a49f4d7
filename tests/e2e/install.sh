#!/usr/bin/env bash
# The installed game: cmake --install puts the program, its sounds, the
# launcher, the menu entry and its icon into a prefix; the launcher, started
# from anywhere, runs the game in the player's own folder, which holds links
# to the installed sounds and the player's high score, and finds a replay
# named from where it was started.
#   install.sh CMAKE BUILD-DIR SOURCE-DIR
source "$(dirname "$0")/lib.sh"
cmake=$1 build=$2 source=$3

scratchfolder "$source"
# Spaces in every path the launcher handles.
prefix="$work/the prefix"
export HOME="$work/a home"
mkdir -p "$HOME"

say "installing into a prefix"
manifestkept "$build" "$cmake" --install "$build" --prefix "$prefix" >install.log ||
    fail "cmake --install failed: $(cat install.log)"
sounds=("$source"/data/*.ogg)
installed=("$prefix"/share/quillorb/data/*.ogg)
((${#installed[@]} == ${#sounds[@]})) || fail "${#installed[@]} sound files installed, not ${#sounds[@]}"
[[ -x $prefix/bin/quillorb ]] || fail "no launcher in bin/"
entry="$prefix/share/applications/quillorb.desktop"
grep -qxF "Exec=\"$prefix/bin/quillorb\" %f" "$entry" || fail "the menu entry does not start the launcher: $(grep Exec "$entry")"
grep -qx 'Icon=quillorb' "$entry" || fail "the menu entry names no icon"
[[ $(identify -format '%m %wx%h' "$prefix/share/icons/hicolor/256x256/apps/quillorb.png") == "PNG 256x256" ]] ||
    fail "no 256 x 256 icon"

startx 640x480

# Starts the launcher from /, plays the logo and the title screen, quits with
# Esc, and checks the player's folder $1: a high score of 0, links to every
# installed sound, and none to a sound no longer installed.
playin() {
    local folder=$1
    say "the launcher, started from /, runs the game in $folder"
    playlauncher "$prefix/bin/quillorb"
    [[ -f $folder/data/hiscore.dat && $(od -An -tx1 "$folder/data/hiscore.dat" | tr -d ' \n') == 00000000 ]] ||
        fail "no high score of 0 in $folder/data/hiscore.dat"
    local sound
    for sound in "${installed[@]}"; do
        [[ $(readlink -f "$folder/data/${sound##*/}") == "$(readlink -f "$sound")" ]] ||
            fail "$folder/data/${sound##*/} does not lead to the installed sound"
    done
    [[ ! -L $folder/data/gone.ogg ]] || fail "the link to a sound no longer installed stays"
}

# Without XDG_DATA_HOME the folder is under the home folder. It holds a link
# left over from an older install, which goes, and one that leads elsewhere,
# which is pointed back at the installed sound.
unset XDG_DATA_HOME
mkdir -p "$HOME/.local/share/quillorb/data"
ln -s "$work/gone.ogg" "$HOME/.local/share/quillorb/data/gone.ogg"
ln -s /dev/null "$HOME/.local/share/quillorb/data/shot1.ogg"
playin "$HOME/.local/share/quillorb"

export XDG_DATA_HOME="$work/data home"
playin "$XDG_DATA_HOME/quillorb"

say "a replay named from the folder the launcher is started in"
said=$(cd "$source/tests/replays" && "$prefix/bin/quillorb" --verify wave1-dies.qbr 2>&1) ||
    fail "the launcher does not find the replay: $said"
[[ $said == *"matches the recording" ]] || fail "the launcher's replay: $said"
say "passed"
