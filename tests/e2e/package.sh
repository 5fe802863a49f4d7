#!/usr/bin/env bash
# The Debian package: cpack makes it from the build; it holds the launcher,
# the program, the sounds, the menu entry, the icon and the software centres'
# metadata, which pass their validators, and the replay files' type, which the
# menu entry opens; it depends on what the program links,
# all of which this machine has. Installed with dpkg into a throw-away root,
# the game runs from there and keeps the high score in the player's own folder;
# removing it (as apt remove does) leaves nothing behind.
#   package.sh CPACK BUILD-DIR SOURCE-DIR VERSION
source "$(dirname "$0")/lib.sh"
cpack=$1 build=$2 source=$3 version=$4

scratchfolder "$source"
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME

say "making the package"
manifestkept "$build" "$cpack" -G DEB -B "$work/made" --config "$build/CPackConfig.cmake" >cpack.log 2>&1 ||
    fail "cpack failed: $(cat cpack.log)"
deb="$work/made/quillorb_${version}_amd64.deb"
[[ -f $deb ]] || fail "no $deb: $(ls "$work/made")"

say "its dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libpng16-16 libvorbisfile3; do
    [[ $depends == *"$library "* ]] || fail "the package does not depend on $library: $depends"
done
dpkg-checkbuilddeps -d "$depends" /dev/null || fail "this machine lacks what the package depends on"

# A root with an empty package database, which dpkg serves without being
# root; the dependencies are this machine's.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --force-not-root --root="$root" --force-depends -i "$deb" >dpkg.log 2>&1 || fail "dpkg -i failed: $(cat dpkg.log)"
dpkg-query --root="$root" -W -f='${Status}' quillorb | grep -qx 'install ok installed' || fail "not installed"

say "what it installs"
(cd "$root" && find usr -type f | sort) >files
sounds=("$source"/data/*.ogg)
expected=(usr/bin/quillorb usr/libexec/quillorb/quillorb usr/share/applications/quillorb.desktop
          usr/share/icons/hicolor/256x256/apps/quillorb.png usr/share/metainfo/example.quillorb.quillorb.metainfo.xml
          usr/share/mime/packages/quillorb.xml
          "${sounds[@]/#"$source"/usr/share/quillorb}")
diff <(printf '%s\n' "${expected[@]}" | sort) files >files.diff || fail "the files differ: $(cat files.diff)"
entry="$root/usr/share/applications/quillorb.desktop"
metainfo="$root/usr/share/metainfo/example.quillorb.quillorb.metainfo.xml"
grep -qxF 'Exec="/usr/bin/quillorb" %f' "$entry" || fail "the menu entry does not start /usr/bin/quillorb with a file"
grep -qxF 'MimeType=application/x-quillorb-replay;' "$entry" || fail "the menu entry does not open replays"
desktop-file-validate "$entry" || fail "desktop-file-validate failed"

say "replays are known by their name and by their first bytes"
# The type's database made from the package's file alone, as Debian's
# shared-mime-info makes the system's when the package is installed; the
# programs look only there.
xdg=(XDG_DATA_HOME="$work/xdg" XDG_DATA_DIRS="$work/xdg")
mkdir -p "$work/xdg/mime/packages"
cp "$root/usr/share/mime/packages/quillorb.xml" "$work/xdg/mime/packages/"
env "${xdg[@]}" update-mime-database "$work/xdg/mime" 2>mime.log || fail "update-mime-database failed: $(cat mime.log)"
[[ ! -s mime.log ]] || fail "update-mime-database warns: $(cat mime.log)"
cp "$source/tests/replays/wave1-dies.qbr" game.qbr
cp game.qbr "a game without its ending"
cp "$source/assets/logo.png" picture
typeof() {
    env "${xdg[@]}" gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
for file in game.qbr "a game without its ending"; do
    [[ $(typeof "$file") == application/x-quillorb-replay ]] || fail "$file is $(typeof "$file")"
done
[[ $(typeof picture) != application/x-quillorb-replay ]] || fail "a picture is taken for a replay"
# Offline: the screenshots' addresses are not fetched.
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate failed"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"
for shot in "$source"/docs/screenshots/*.png; do
    grep -qF "/screenshots/${shot##*/}</image>" "$metainfo" || fail "the metadata lacks the screenshot ${shot##*/}"
done

say "the installed game, started from /"
startx 640x480
(cd "$root" && find . | sort) >tree.before
playlauncher "$root/usr/bin/quillorb"
hiscore="$HOME/.local/share/quillorb/data/hiscore.dat"
[[ -f $hiscore && $(od -An -tx1 "$hiscore" | tr -d ' \n') == 00000000 ]] || fail "no high score of 0 in $hiscore"
(cd "$root" && find . | sort) >tree.after
diff tree.before tree.after >tree.diff || fail "the game wrote into the installed tree: $(cat tree.diff)"

say "removing it"
dpkg --force-not-root --root="$root" --remove quillorb >>dpkg.log 2>&1 || fail "dpkg --remove failed: $(cat dpkg.log)"
left=$(cd "$root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./var/lib -not -path ./var)
[[ -z $left ]] || fail "removal left behind: $left"
left=$(find "$root/var/lib/dpkg/info" -name 'quillorb*')
[[ -z $left ]] || fail "removal left dpkg's record: $left"
state=$(dpkg-query --root="$root" -W -f='${db:Status-Status}' quillorb 2>/dev/null || true)
[[ -z $state || $state == not-installed ]] || fail "after removal the package is $state"
say "passed"
