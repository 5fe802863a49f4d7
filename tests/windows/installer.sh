#!/usr/bin/env bash
# The Windows installer under wine: made from the program, SDL2.dll and the
# sounds, the program and the installer signed as tools/release signs them
# (with a certificate made here), installed silently (/S) into the player's own folders under a name
# that is not ASCII; the installed program verifies a replay; the .qbr files'
# association starts the installed program with the file (one that is no
# replay, which the program says in a message box and its log); the
# uninstaller, silently, removes the program, its Start menu entry, its
# registry keys and the association, and leaves the player's high score.
#   installer.sh WINE QUILLORB.EXE SOURCE-DIR VERSION CLOSEWINDOW
source "$(dirname "$0")/../e2e/lib.sh"
wine=$1 program=$2 source=$3 version=$4 closewindow=$5

scratchfolder "$source"
prefix=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillorb/wine/prefix}
local="$prefix/drive_c/Joueur Éloïse/AppData/Local"
installed="$local/Programs/Quillorb"
player="$local/Quillorb"
uninstallkey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillorb'
# Whether registry key $1 is there.
haskey() { "$wine" reg query "$1" >/dev/null 2>&1; }
startmenu() { find "$prefix/drive_c" -name Quillorb.lnk -path '*Start Menu*'; }

# The X server first: wine's processes share the windows of the first one.
startx 640x480

say "a signing certificate of our own"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Quillorb test signer" \
        -addext extendedKeyUsage=codeSigning 2>openssl.log || fail "openssl: $(cat openssl.log)"
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.p12 -passout pass:hunter2 2>>openssl.log ||
    fail "openssl: $(cat openssl.log)"
export QUILLORB_SIGNING_CERT=$work/signer.p12 QUILLORB_SIGNING_PASSWORD=hunter2 SOURCE_DATE_EPOCH=1700000000
# Signs $1 in place, its signature checked against the certificate, and the
# same to the byte as a copy signed apart.
sign() {
    cp "$1" "$work/copy.exe"
    "$source/tools/windows/sign" "$1" "$work/copy.exe" || fail "$1 could not be signed"
    osslsigncode verify -CAfile cert.pem -in "$1" >verify.log 2>&1 || fail "$1 is not signed: $(cat verify.log)"
    cmp -s "$1" "$work/copy.exe" || fail "$1 signed twice differs"
}

say "the installer made from the program's folder, both signed"
mkdir -p stage/data
cp "$program" "$(dirname "$program")/SDL2.dll" stage/
cp "$source"/data/*.ogg stage/data/
sign stage/quillorb.exe
"$source/tools/windows/installer" stage "$version" "$work/quillorb-setup.exe" >nsis.log ||
    fail "makensis failed: $(cat nsis.log)"
sign "$work/quillorb-setup.exe"

say "installed silently"
# What an earlier run may have left.
"$wine" "$installed/uninstall.exe" /S >/dev/null 2>&1 || true
rm -rf "$installed"
# wine runs a program given by its Unix path only if it may be executed.
chmod +x "$work/quillorb-setup.exe"
"$wine" "$work/quillorb-setup.exe" /S || fail "the installer ended with status $?"
for file in quillorb.exe SDL2.dll uninstall.exe data/shot1.ogg; do
    [[ -f $installed/$file ]] || fail "no $file in $installed"
done
[[ -n $(startmenu) ]] || fail "no Start menu entry"
[[ $("$wine" reg query "$uninstallkey" /v UninstallString | tr -d '\r') == *'\Programs\Quillorb\uninstall.exe"'* ]] ||
    fail "Settings' apps do not list the uninstaller"

say "the installed program verifies a replay"
said=$("$wine" "$installed/quillorb.exe" --verify "Z:$source/tests/replays/wave1-dies.qbr" 2>&1 | tr -d '\r') ||
    fail "--verify: $said"
[[ $said == *"matches the recording" ]] || fail "--verify says: $said"

say "a .qbr file opened as its association says"
# Wine's registry takes no association from the user's own classes, which
# Windows merges into HKEY_CLASSES_ROOT: the command is read from them and
# run as Explorer would run it, with no console.
classes='HKCU\Software\Classes'
[[ $("$wine" reg query "$classes\.qbr" /ve | tr -d '\r') == *"REG_SZ    Quillorb.Replay" ]] ||
    fail ".qbr is not associated with the game"
command=$("$wine" reg query "$classes\Quillorb.Replay\shell\open\command" /ve | tr -d '\r' | sed -n 's/.*REG_SZ    //p')
[[ $command == '"C:\Joueur '*'\AppData\Local\Programs\Quillorb\quillorb.exe" "%1"' ]] ||
    fail "the association's command is $command"
echo "not a game" >"$work/Pas une partie.qbr"
rm -f "$player/quillorb.log"
"$wine" start /wait /unix "$installed/quillorb.exe" "Z:$work/Pas une partie.qbr" >start.log 2>&1 &
game=$!
started+=("$game")
box=$(findwindow 180 --name '^Quillorb$') || fail "no message box within 180 s: $(cat start.log)"
grep -qF "Pas une partie.qbr: not a replay" "$player/quillorb.log" || fail "the log holds: $(cat "$player/quillorb.log")"
"$closewindow" "$box"
waitexit "$(now)" 60
((gamestatus == 2)) || fail "the program ended with status $gamestatus: $(cat start.log)"

say "uninstalled silently, the player's high score left"
printf '\xd2\x04\x00\x00' >"$player/hiscore.dat"
"$wine" "$installed/uninstall.exe" /S || fail "the uninstaller ended with status $?"
# The uninstaller works from a copy of itself, which it starts and leaves.
for i in $(seq 600); do
    [[ -e $installed ]] || break
    sleep 0.1
done
[[ ! -e $installed ]] || fail "$installed is still there: $(ls -R "$installed")"
[[ -z $(startmenu) ]] || fail "the Start menu entry is still there"
for key in "$uninstallkey" 'HKCU\Software\Classes\.qbr' 'HKCU\Software\Classes\Quillorb.Replay'; do
    ! haskey "$key" || fail "the registry still has $key"
done
[[ $(od -An -tx1 "$player/hiscore.dat" | tr -d ' \n') == d2040000 ]] || fail "the high score did not stay"
say "passed"
