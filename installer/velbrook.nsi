; The Windows installer of Velbrook: puts Velbrook.exe and, beside it, the
; enforcement service velbrook-daemon.exe into one folder for all users, and
; registers and starts the service. Its uninstaller removes the service first
; and stops, changing nothing, when the service refuses because a lock is in
; force.
;
; Built by makensis with: VERSION, OUTFILE, APP_EXE, DAEMON_EXE, ICON_FILE,
; SHELL_START_EXE (the helper that has the desktop shell start the app),
; FOLDER_CHECK_EXE (the helper that says whether a folder may take the
; programs); for a
; signed release also SIGN_TOOL and SIGN_CERTIFICATE, which sign the
; uninstaller before it is packed.
;
; Switches besides NSIS's own (/S, /D=): those of the app's start-up update.
;   /P        passive: no questions, only the progress page
;   /R        start the app again when done
;   /UPDATE   an update: as /P, over the installed copy (every install goes
;             into the installed copy's folder, InstallDirRegKey)
;   /ARGS ... the rest of the command line: the app's arguments for /R
; /D= is read as written, and a folder the check refuses ends the run; it is
; never replaced by the default folder.

; A 64-bit installer, like the programs it carries.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include MUI2.nsh

!define PRODUCT "Velbrook"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define INSTALL_KEY "Software\${PRODUCT}"

!ifdef SIGN_TOOL
  ; The elevation prompt of a signed uninstaller names its publisher.
  !uninstfinalize '"${SIGN_TOOL}" "${SIGN_CERTIFICATE}" "%1"' = 0
!endif

Name "${PRODUCT} ${VERSION}"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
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
; /D= as written, and what NSIS made of it in $INSTDIR: the check takes the
; folder as written unless the folder page chose another.
Var WrittenFolder
Var WrittenInstDir
; The uninstaller's closing header: a refusal leaves everything in place.
Var UninstallHeader
Var UninstallSubheader

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION} for every user of this computer, with the ${PRODUCT} service that holds you to your trading rules.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install ${PRODUCT} in the following folder, which must lie inside $PROGRAMFILES64: only administrators may change what is there, and each update runs the ${PRODUCT} service's program from it.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_DIRECTORY
; The service's output stays in view until the user goes on.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishPage
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartApp
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "$UninstallHeader"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "$UninstallSubheader"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.FillProgress
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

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
  ; The folder /D= names, as written: NSIS takes /D= off $CMDLINE, ignores
  ; it in quotes, puts its default in the place of a folder it cannot use and
  ; drops from $INSTDIR what no name may hold, so the folder is read from the
  ; process's own command line, where /D= is the last switch (a quoted one
  ; keeps its closing quotation mark), for the folder check to refuse rather
  ; than install elsewhere.
  StrCpy $WrittenFolder ""
  System::Call 'kernel32::GetCommandLineW() w .r0'
  ClearErrors
  ${WordFind} "$0" " /D=" "E+1}" $1
  ${If} ${Errors}
    ClearErrors
    ${WordFind} "$0" ' "/D=' "E+1}" $1
  ${EndIf}
  ${IfNot} ${Errors}
    StrCpy $WrittenFolder "$1"
    StrCpy $INSTDIR "$1"
    StrCpy $WrittenInstDir $INSTDIR
  ${EndIf}
FunctionEnd

; The folder page takes only a folder inside Program Files: an update runs
; the service's program from the installed folder as an administrator, so a
; folder that standard users may write in would let them choose what runs.
Function .onVerifyInstDir
  System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR", i ${NSIS_MAX_STRLEN}, w .r0, p 0) i .r1'
  StrCpy $2 "$PROGRAMFILES64\"
  StrLen $3 $2
  StrLen $4 $0
  StrCpy $5 $0 $3
  ${If} $1 = 0
  ${OrIf} $4 <= $3
  ${OrIf} $5 != $2
    Abort
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; /R starts the app by itself; a passive run shows no finish page either.
Function SkipFinishPage
  ${If} $Passive == 1
  ${OrIf} $Restart == 1
    Abort
  ${EndIf}
FunctionEnd

; The installer runs elevated: the app is started by the desktop shell, so
; that it runs as the signed-in user, never as the installer's account.
Function StartApp
  InitPluginsDir
  File "/oname=$PLUGINSDIR\shell-start.exe" "${SHELL_START_EXE}"
  nsExec::ExecToStack '"$PLUGINSDIR\shell-start.exe" "$INSTDIR\Velbrook.exe" $AppArguments'
  Pop $0
  Pop $1
  ${If} $0 != 0
    MessageBox MB_ICONEXCLAMATION "${PRODUCT} could not be started: $1$\r$\nStart it from the Start menu." /SD IDOK
  ${EndIf}
FunctionEnd

; Each line of a program's output (on the stack) as a line of the details;
; with STRIP 1 without the log tag ("[daemon] ") that starts a line. Leaves
; the lines shown, joined by line breaks, on the stack.
!macro PRINT_LINES_FUNCTION PREFIX
Function ${PREFIX}PrintLines
  Exch $R1  ; strip tags
  Exch
  Exch $R0  ; the output
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R2 ""  ; the lines shown
  StrCpy $R3 ""  ; the current line
  StrCpy $R4 0   ; the position in the output
  ${Do}
    StrCpy $R5 $R0 1 $R4
    IntOp $R4 $R4 + 1
    ${If} $R5 == "$\r"
      ${Continue}
    ${EndIf}
    ${If} $R5 != "$\n"
    ${AndIf} $R5 != ""
      StrCpy $R3 "$R3$R5"
      ${Continue}
    ${EndIf}
    ${If} $R1 == 1
      StrCpy $R6 $R3 1
      ${If} $R6 == "["
        StrCpy $R6 1
        ${Do}
          StrCpy $R5 $R3 2 $R6
          ${If} $R5 == "] "
            IntOp $R6 $R6 + 2
            StrCpy $R3 $R3 "" $R6
            ${ExitDo}
          ${ElseIf} $R5 == ""
            ${ExitDo}
          ${EndIf}
          IntOp $R6 $R6 + 1
        ${Loop}
      ${EndIf}
    ${EndIf}
    ${If} $R3 != ""
      DetailPrint "$R3"
      ${If} $R2 == ""
        StrCpy $R2 "$R3"
      ${Else}
        StrCpy $R2 "$R2$\r$\n$R3"
      ${EndIf}
    ${EndIf}
    StrCpy $R3 ""
    ${If} $R5 == ""
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrCpy $R0 $R2
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Exch
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro PRINT_LINES_FUNCTION ""
!insertmacro PRINT_LINES_FUNCTION "un."

; Every run, whatever chose the folder (the page, /D= of a passive or silent
; run, the installed copy's folder of an update), before anything is written
; or recorded: each update runs the service's program from the folder as an
; administrator, so one that standard users can change, or that lies inside
; one they can, is refused and the run ends with exit code 1. An
; administrator's /D= may name a protected folder outside Program Files.
Function RefuseUnprotectedFolder
  InitPluginsDir
  File "/oname=$PLUGINSDIR\program-folder-check.exe" "${FOLDER_CHECK_EXE}"
  StrCpy $2 $INSTDIR
  ${If} $WrittenFolder != ""
  ${AndIf} $INSTDIR == $WrittenInstDir
    StrCpy $2 $WrittenFolder
  ${EndIf}
  nsExec::ExecToStack '"$PLUGINSDIR\program-folder-check.exe" $2'
  Pop $0
  Pop $1
  ${If} $0 != 0
    DetailPrint "${PRODUCT} cannot be installed in $2: $1."
    MessageBox MB_ICONSTOP "${PRODUCT} cannot be installed in $2: $1.$\r$\nChoose a folder that only administrators can change, such as $PROGRAMFILES64\${PRODUCT}." /SD IDOK
    SetErrorLevel 1
    Abort "${PRODUCT} cannot be installed in $2."
  ${EndIf}
FunctionEnd

; The programs installed before are kept beside the new ones ("<name>.previous")
; until the service runs the new version, and put back when any step fails
; after they were replaced (.onInstFailed), so the app and the service
; always run one version. A first install that fails takes its programs and
; the folders it made away again: no program stays without an uninstaller
; and an entry in Apps.
Var ProgramsKept
Var ProgramsWritten
; The outermost folder of $INSTDIR's chain that this run makes; empty when
; $INSTDIR was there already.
Var FirstFolderMade
!macro KeepProgram NAME
  Delete "$INSTDIR\${NAME}.previous"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.previous"
    ${If} ${Errors}
      Call PutProgramsBack
      DetailPrint "${PRODUCT} cannot be updated: $INSTDIR\${NAME} cannot be kept aside."
      MessageBox MB_ICONSTOP "${PRODUCT} cannot be updated: $INSTDIR\${NAME} cannot be kept aside." /SD IDOK
      SetErrorLevel 1
      Abort "${PRODUCT} cannot be updated."
    ${EndIf}
  ${EndIf}
!macroend
; A program with none kept beside it was not there before this run.
!macro PutProgramBack NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}.previous"
    Delete "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}.previous" "$INSTDIR\${NAME}"
  ${ElseIf} $ProgramsWritten == 1
    Delete "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

Function NoteFoldersToMake
  StrCpy $FirstFolderMade ""
  StrCpy $0 $INSTDIR
  ${Do}
    ${If} ${FileExists} "$0\*.*"
      ${ExitDo}
    ${EndIf}
    StrCpy $FirstFolderMade $0
    ${GetParent} $0 $1
    ${If} $1 == ""
    ${OrIf} $1 == $0
      ${ExitDo}
    ${EndIf}
    StrCpy $0 $1
  ${Loop}
FunctionEnd

; Only empty ones: what anyone else put there stays. The run works in
; $INSTDIR, which cannot be removed while it does, and the service's program
; it ran there lets go of it a moment after it has ended.
!define FOLDER_REMOVE_TRIES 10
Function RemoveFoldersMade
  ${If} $FirstFolderMade == ""
    Return
  ${EndIf}
  SetOutPath $TEMP
  StrCpy $0 $INSTDIR
  ${Do}
    StrCpy $2 0
    ${Do}
      ClearErrors
      RMDir $0
      ${IfNot} ${Errors}
      ${OrIf} $2 >= ${FOLDER_REMOVE_TRIES}
        ${ExitDo}
      ${EndIf}
      Sleep 200
      IntOp $2 $2 + 1
    ${Loop}
    ${If} $0 == $FirstFolderMade
      ${ExitDo}
    ${EndIf}
    ${GetParent} $0 $1
    ${If} $1 == ""
    ${OrIf} $1 == $0
      ${ExitDo}
    ${EndIf}
    StrCpy $0 $1
  ${Loop}
FunctionEnd

Function KeepPrograms
  StrCpy $ProgramsKept 1
  !insertmacro KeepProgram "Velbrook.exe"
  !insertmacro KeepProgram "velbrook-daemon.exe"
FunctionEnd

Function PutProgramsBack
  ${If} $ProgramsKept == 1
    !insertmacro PutProgramBack "Velbrook.exe"
    !insertmacro PutProgramBack "velbrook-daemon.exe"
    StrCpy $ProgramsKept 0
    Call RemoveFoldersMade
  ${EndIf}
FunctionEnd

Function .onInstFailed
  Call PutProgramsBack
FunctionEnd

Section "Install"
  Call RefuseUnprotectedFolder
  Call NoteFoldersToMake
  SetOutPath "$INSTDIR"
  Call KeepPrograms
  StrCpy $ProgramsWritten 1
  File "/oname=Velbrook.exe" "${APP_EXE}"
  File "/oname=velbrook-daemon.exe" "${DAEMON_EXE}"

  ; Registers the service, or updates its registration, and starts it; a
  ; service that does not start fails the run, with the earlier one running
  ; again.
  DetailPrint "Registering the ${PRODUCT} service"
  nsExec::ExecToStack '"$INSTDIR\velbrook-daemon.exe" --install'
  Pop $0
  Push 1
  Call PrintLines
  Pop $1
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "The ${PRODUCT} service could not be installed:$\r$\n$1" /SD IDOK
    SetErrorLevel 1
    Abort "The ${PRODUCT} service could not be installed."
  ${EndIf}
  ; The earlier app may still run; its file goes when Windows restarts.
  Delete /REBOOTOK "$INSTDIR\Velbrook.exe.previous"
  Delete /REBOOTOK "$INSTDIR\velbrook-daemon.exe.previous"
  StrCpy $ProgramsKept 0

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
SectionEnd

Function .onInstSuccess
  ${If} $Restart == 1
    Call StartApp
  ${EndIf}
FunctionEnd

; The run is over, a refused one too, whose removal steps were skipped: the
; progress bar says so.
Function un.FillProgress
  SendMessage $mui.InstFilesPage.ProgressBar ${PBM_SETPOS} 30000 0
FunctionEnd

; Asks a running Velbrook.exe to quit with a close of its hidden tray window,
; as its Quit does, and waits a bounded time for it to end: it has ended once
; nothing holds its session instance's mutex.
!define SYNCHRONIZE 0x00100000
!define APP_WAIT_TRIES 50
Function un.QuitApp
  FindWindow $0 "VelbrookTray"
  ${If} $0 = 0
    Return
  ${EndIf}
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  StrCpy $1 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "Local\Velbrook.App") p.r2'
    ${If} $2 P= 0
      DetailPrint "${PRODUCT} was closed."
      Return
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
    ${If} $1 >= ${APP_WAIT_TRIES}
      DetailPrint "${PRODUCT} did not close; its files are removed when Windows restarts."
      Return
    ${EndIf}
    Sleep 200
    IntOp $1 $1 + 1
  ${Loop}
FunctionEnd

; Removes a file; one still in use is removed at the next restart, and the
; details say so.
!macro RemoveFile PATH
  Delete /REBOOTOK "${PATH}"
  ${If} ${FileExists} "${PATH}"
    DetailPrint "Could not remove ${PATH} while it is in use; it is removed when Windows restarts."
  ${EndIf}
!macroend
!define RemoveFile "!insertmacro RemoveFile"

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; The service decides: while a lock is in force it refuses (exit code 2, the
; reason on its output), and then nothing is removed: the uninstaller says
; why, in the service's words, and ends as a finished run with exit code 2.
Section "Uninstall"
  StrCpy $UninstallHeader "$(MUI_UNTEXT_FINISH_TITLE)"
  StrCpy $UninstallSubheader "$(MUI_UNTEXT_FINISH_SUBTITLE)"
  nsExec::ExecToStack '"$INSTDIR\velbrook-daemon.exe" --uninstall'
  Pop $0
  Push 1
  Call un.PrintLines
  Pop $1
  ${If} $0 == 2
    StrCpy $UninstallHeader "${PRODUCT} stays installed"
    StrCpy $UninstallSubheader "The ${PRODUCT} service refused its removal; nothing was removed."
    SetErrorLevel 2
    MessageBox MB_ICONSTOP "$1" /SD IDOK
    Return
  ${ElseIf} $0 != 0
    MessageBox MB_ICONSTOP "The ${PRODUCT} service could not be removed:$\r$\n$1" /SD IDOK
    SetErrorLevel 1
    Abort "The ${PRODUCT} service could not be removed."
  ${EndIf}

  Call un.QuitApp
  ${RemoveFile} "$SMPROGRAMS\${PRODUCT}.lnk"
  ${RemoveFile} "$INSTDIR\Velbrook.exe"
  ${RemoveFile} "$INSTDIR\velbrook-daemon.exe"
  ${RemoveFile} "$INSTDIR\uninstall.exe"
  ${RemoveFile} "$INSTDIR\Velbrook.exe.previous"
  ${RemoveFile} "$INSTDIR\velbrook-daemon.exe.previous"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${INSTALL_KEY}"
SectionEnd
