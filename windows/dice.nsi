; The Windows installer: dice.exe, its licence and README under Program Files, a Start-menu entry
; that starts the game in a console window of its own, and an uninstaller that removes them all.
; scripts/dist-windows makes it: makensis -DVERSION=... -DSTAGE=<the files> -DOUTFILE=<the installer>.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; No file's date goes into the installer, so that two builds of one commit are the same.
SetDateSave off
RequestExecutionLevel admin

Name "dice ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\dice"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\dice"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "dice"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}\dice.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A console program started from a shortcut gets a console window of its own.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\dice.lnk" "$INSTDIR\dice.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "dice"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the dice authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\dice.lnk"
  Delete "$INSTDIR\dice.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
