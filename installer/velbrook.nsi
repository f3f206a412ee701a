; The Windows installer of Velbrook: puts Velbrook.exe and, beside it, the
; enforcement service velbrook-daemon.exe into one folder for all users, and
; registers and starts the service. Its uninstaller removes the service first
; and stops, changing nothing, when the service refuses because a lock is in
; force.
;
; Built by makensis with: VERSION, OUTFILE, APP_EXE, DAEMON_EXE, ICON_FILE.
;
; Switches besides NSIS's own (/S, /D=): those of the app's start-up update.
;   /P        passive: no questions, only the progress page
;   /R        start the app again when done
;   /UPDATE   an update: as /P, over the installed copy (every install goes
;             into the installed copy's folder, InstallDirRegKey)
;   /ARGS ... the rest of the command line: the app's arguments for /R

; A 64-bit installer, like the programs it carries.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "Velbrook"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define INSTALL_KEY "Software\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON_FILE}"
UninstallIcon "${ICON_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${INSTALL_KEY}" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"

Var Passive
Var Restart
Var AppArguments

Page directory SkipWhenPassive
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro TrimLeadingSpace Var
  ${Do}
    StrCpy $9 ${Var} 1
    ${If} $9 != " "
      ${ExitDo}
    ${EndIf}
    StrCpy ${Var} ${Var} "" 1
  ${Loop}
!macroend
!define TrimLeadingSpace "!insertmacro TrimLeadingSpace"

; The switches come before /ARGS; everything after it belongs to the app.
Function .onInit
  SetRegView 64
  SetShellVarContext all
  ${GetParameters} $0
  StrCpy $AppArguments ""
  ${WordFind} "$0" "/ARGS" "E+1{" $1
  ${If} ${Errors}
    StrCpy $1 "$0"
  ${Else}
    ${WordFind} "$0" "/ARGS" "+1}" $AppArguments
    ${TrimLeadingSpace} $AppArguments
  ${EndIf}
  StrCpy $Passive 0
  StrCpy $Restart 0
  ClearErrors
  ${GetOptions} "$1" "/P" $2
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} "$1" "/R" $2
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
  ClearErrors
  ${GetOptions} "$1" "/UPDATE" $2
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=Velbrook.exe" "${APP_EXE}"
  File "/oname=velbrook-daemon.exe" "${DAEMON_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${INSTALL_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Velbrook.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Velbrook.exe"

  ; Registers the service, or updates its registration, and starts it.
  DetailPrint "Registering the ${PRODUCT} service"
  nsExec::ExecToStack '"$INSTDIR\velbrook-daemon.exe" --install'
  Pop $0
  Pop $1
  DetailPrint "$1"
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "The ${PRODUCT} service could not be registered:$\r$\n$1" /SD IDOK
    SetErrorLevel 1
    Abort "The ${PRODUCT} service could not be registered."
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $Restart == 1
    Exec '"$INSTDIR\Velbrook.exe" $AppArguments'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; The service decides: while a lock is in force it refuses (exit code 2, the
; reason on its output), and then nothing is removed.
Section "Uninstall"
  nsExec::ExecToStack '"$INSTDIR\velbrook-daemon.exe" --uninstall'
  Pop $0
  Pop $1
  DetailPrint "$1"
  ${If} $0 == 2
    MessageBox MB_ICONSTOP "$1" /SD IDOK
    SetErrorLevel 2
    Abort "$1"
  ${ElseIf} $0 != 0
    MessageBox MB_ICONSTOP "The ${PRODUCT} service could not be removed:$\r$\n$1" /SD IDOK
    SetErrorLevel 1
    Abort "The ${PRODUCT} service could not be removed."
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\Velbrook.exe"
  Delete "$INSTDIR\velbrook-daemon.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${INSTALL_KEY}"
SectionEnd
