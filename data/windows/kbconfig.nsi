; The Windows installer of kbconfig (makensis, Debian's nsis). Built by
; scripts/package-windows.sh, which passes the staged program folder and the
; version:
;   makensis -DSTAGE=<folder> -DVERSION=<x.y.z> -DOUTFILE=<setup.exe> kbconfig.nsi
; Per machine, under Program Files, with a Start-menu entry and an
; uninstaller. Each user's data (%APPDATA%\kbconfig) is never touched: an
; upgrade installs over the program folder, and the uninstaller removes only
; what the installer put there.
; A 64-bit installer: the program is 64-bit, and Wine's 64-bit prefix runs
; no 32-bit programs.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"

Name "kbconfig"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\kbconfig"
InstallDirRegKey HKLM "Software\kbconfig" "InstallDir"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "kbconfig"
VIAddVersionKey "FileDescription" "kbconfig installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "kbconfig authors"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kbconfig"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "kbconfig needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "kbconfig"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ; An upgrade replaces the resources whole: files a newer package dropped
  ; must not linger.
  RMDir /r "$INSTDIR\uires"
  File "${STAGE}\kbconfig.exe"
  File "${STAGE}\kbctl.exe"
  File "${STAGE}\kbkeyguard.exe"
  File "${STAGE}\config.xml"
  File "${STAGE}\kbconfig.installed"
  File /r "${STAGE}\uires"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\kbconfig"
  CreateShortcut "$SMPROGRAMS\kbconfig\kbconfig.lnk" "$INSTDIR\kbconfig.exe"

  WriteRegStr HKLM "Software\kbconfig" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "kbconfig"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kbconfig.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\kbconfig.exe"
  Delete "$INSTDIR\kbctl.exe"
  Delete "$INSTDIR\kbkeyguard.exe"
  Delete "$INSTDIR\config.xml"
  Delete "$INSTDIR\kbconfig.installed"
  RMDir /r "$INSTDIR\uires"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else lies there is not ours to delete.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\kbconfig\kbconfig.lnk"
  RMDir "$SMPROGRAMS\kbconfig"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\kbconfig"
SectionEnd
