; The Windows installer, made by tools/windows/installer from the release's
; folder (the program, SDL2.dll, the sounds, the read-me and the licences):
;   tools/windows/installer FOLDER VERSION SETUP.EXE
; For the player alone, so that no administrator is asked: the program goes
; to %LOCALAPPDATA%\Programs\Quillorb, the Start menu's entry, the uninstaller
; listed in Settings' apps and the .qbr files' association to the user's own
; registry. Uninstalling leaves the player's high score and replays
; (%LOCALAPPDATA%\Quillorb) unless the player asks for them to go.
; A 64-bit installer for the 64-bit program.
Target amd64-unicode
SetCompressor /SOLID lzma
; No file's date in the installer: built twice from one commit, it is the
; same to the byte.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillorb"
!define CLASS "Quillorb.Replay"

Name "Quillorb ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillorb"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Quillorb"
VIAddVersionKey /LANG=1033 "FileDescription" "Quillorb ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Quillorb developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Quillorb developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Tells Explorer that an association changed (SHCNE_ASSOCCHANGED).
!macro AssociationsChanged
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Section
    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Quillorb.lnk" "$INSTDIR\quillorb.exe"

    WriteRegStr HKCU "${KEY}" "DisplayName" "Quillorb"
    WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${KEY}" "Publisher" "Quillorb developers"
    WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\quillorb.exe,0"
    WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${KEY}" "NoRepair" 1

    WriteRegStr HKCU "Software\Classes\.qbr" "" "${CLASS}"
    WriteRegStr HKCU "Software\Classes\${CLASS}" "" "Quillorb replay"
    WriteRegStr HKCU "Software\Classes\${CLASS}\DefaultIcon" "" "$INSTDIR\quillorb.exe,0"
    WriteRegStr HKCU "Software\Classes\${CLASS}\shell\open\command" "" '"$INSTDIR\quillorb.exe" "%1"'
    !insertmacro AssociationsChanged
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\Quillorb.lnk"
    RMDir /r "$INSTDIR"
    DeleteRegKey HKCU "${KEY}"
    ; .qbr is left alone if another program has taken it since.
    ReadRegStr $0 HKCU "Software\Classes\.qbr" ""
    StrCmp $0 "${CLASS}" 0 +2
        DeleteRegKey HKCU "Software\Classes\.qbr"
    DeleteRegKey HKCU "Software\Classes\${CLASS}"
    !insertmacro AssociationsChanged
    ; Silently (/S) the answer is No: the scores stay.
    MessageBox MB_YESNO|MB_DEFBUTTON2 "Remove your high score and replays too ($LOCALAPPDATA\Quillorb)?" /SD IDNO IDNO keep
        RMDir /r "$LOCALAPPDATA\Quillorb"
    keep:
SectionEnd
