; The per-user installer: no elevation, everything under the user's own folders and HKCU.
; Names, version and publisher come from installer_config.nsh, which packaging/win32/CMakeLists.txt
; writes from the configuration; packaging/win32/package.py gives makensis OUT_FILE,
; SETUP_HELPER, stage_files.nsh (the staged files), the WebView2 bootstrapper's address and the
; signer it must carry (WEBVIEW2_BOOTSTRAPPER_URL, WEBVIEW2_SIGNER, WEBVIEW2_THUMBPRINTS) and,
; when signing, SIGN_COMMAND.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
; Tests that only look at signatures ask for the quicker zlib.
!ifdef FAST_COMPRESSION
  SetCompressor zlib
!else
  SetCompressor /SOLID lzma
!endif

!include "installer_config.nsh"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "TextFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_IDENTIFIER}"
!define SCHEME_KEY "Software\Classes\${APP_SCHEME}"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; Where the shell keeps the page's storage (the webview's user data folder).
!define STORAGE_DIR "$LOCALAPPDATA\${APP_IDENTIFIER}"

!ifdef SIGN_COMMAND
  !finalize '${SIGN_COMMAND} "%1"' = 0
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif
!ifdef UNINSTALLER_COPY
  !uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"' = 0
!endif
!include "stage_files.nsh"

Name "${APP_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_EXE_NAME}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${APP_NAME} ${APP_VERSION}"

VIProductVersion "${APP_VERSION}.0"
VIFileVersion "${APP_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${APP_PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP_NAME} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${APP_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${APP_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${APP_PUBLISHER}"

; The uninstaller's choice says what it frees; nothing here asks for space.
SpaceTexts "Space freed: "

!define MUI_ICON "${APP_ICON}"
!define MUI_UNICON "${APP_ICON}"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE_NAME}.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${APP_NAME}"
!insertmacro MUI_PAGE_FINISH
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose what to remove. Your sign-in and settings stay for a later install unless you tick them."
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "Remove:"
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A line on the standard error stream of whoever started a silent install (the console of cmd or
; PowerShell, or the pipe of a deployment tool); a dialog is the interactive path.
!macro TellConsole text
  System::Call 'kernel32::AttachConsole(i -1) i'
  System::Call 'kernel32::GetStdHandle(i -12) p .r9'
  ${If} $9 P<> 0
  ${AndIf} $9 P<> -1
    StrCpy $8 "${text}$\r$\n"
    StrLen $7 $8
    System::Call 'kernel32::WriteConsoleW(p r9, w r8, i r7, *i .r6, p 0) i .r5'
    ${If} $5 = 0
      ; Not a console: a file or pipe gets the text as UTF-8.
      System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r8, i r7, p 0, i 0, p 0, p 0) i .r6'
      System::Call '*(&i$6) p .r4'
      System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r8, i r7, p r4, i r6, p 0, p 0) i'
      System::Call 'kernel32::WriteFile(p r9, p r4, i r6, *i .r5, p 0) i'
      System::Free $4
    ${EndIf}
  ${EndIf}
!macroend

; The helper the installer and the uninstaller run (packaging/win32/setup_helper), from their
; temporary folder.
!macro ExtractHelper un
Function ${un}ExtractHelper
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setup_helper.exe" "${SETUP_HELPER}"
FunctionEnd
!macroend
!insertmacro ExtractHelper ""
!insertmacro ExtractHelper "un."

; A running shell holds its files: ask it to close (as its window's close button would) and wait
; for it to end. Only a shell whose process runs this install's mirel.exe counts; another
; program's window of the same class is neither asked nor waited for.
!macro CloseRunningShell un
Function ${un}CloseRunningShell
  ${Do}
    nsExec::ExecToLog '"$PLUGINSDIR\setup_helper.exe" close-shell "$INSTDIR\${APP_EXE_NAME}.exe" "${APP_IDENTIFIER}" 10000'
    Pop $0
    ${If} $0 == 0
      Return
    ${EndIf}
    ${If} ${Silent}
      !insertmacro TellConsole "${APP_NAME} is still running and did not close; close it and run this again."
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APP_NAME} is still running. Close its window, then choose Retry." IDRETRY +2
      Quit
  ${Loop}
FunctionEnd
!macroend
!insertmacro CloseRunningShell ""
!insertmacro CloseRunningShell "un."

; The runtime counts as installed when a client key has a version other than empty or 0.0.0.0:
; per machine (the 64-bit registry's WOW6432Node, then the native one) or for this user.
Function WebView2Present
  SetRegView 64
  StrCpy $0 ""
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; Microsoft's bootstrapper, downloaded, its signature checked and run by the helper; $R9 is
; "silent" or empty. Says how it went; the install goes on either way.
Function InstallWebView2
  CreateDirectory "$PLUGINSDIR\webview2"
  DetailPrint "Downloading the WebView2 Runtime's installer from Microsoft..."
  nsExec::ExecToStack '"$PLUGINSDIR\setup_helper.exe" install-webview2 "${WEBVIEW2_BOOTSTRAPPER_URL}" "$PLUGINSDIR\webview2" "${WEBVIEW2_SIGNER}" "${WEBVIEW2_THUMBPRINTS}" $R9'
  Pop $R0
  Pop $R1
  ${TrimNewLines} "$R1" $R1
  Call WebView2Present
  ${If} $R0 == 0
  ${AndIf} $0 != ""
    DetailPrint "WebView2 Runtime $0 installed."
    Return
  ${EndIf}
  ${If} $R0 == 0
    StrCpy $R1 "Microsoft's installer ended, but the runtime is not there"
  ${EndIf}
  StrCpy $2 "The WebView2 Runtime could not be installed: $R1. ${APP_NAME} is being installed anyway; install the runtime from ${WEBVIEW2_PAGE}."
  DetailPrint "$2"
  ${If} ${Silent}
    !insertmacro TellConsole "$2"
  ${Else}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$2"
  ${EndIf}
FunctionEnd

; Without the runtime the shell cannot start. Interactively the installer offers to fetch it; a
; silent install does so only when given /webview2, and otherwise says where to get it.
Function CheckWebView2
  Call WebView2Present
  ${If} $0 != ""
    DetailPrint "WebView2 Runtime $0 found."
    Return
  ${EndIf}
  StrCpy $2 "The Microsoft Edge WebView2 Runtime is not installed on this computer. ${APP_NAME} needs it and will not start without it."
  ${If} ${Silent}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/webview2" $R1
    ${IfNot} ${Errors}
      DetailPrint "$2"
      StrCpy $R9 "silent"
      Call InstallWebView2
      Return
    ${EndIf}
    StrCpy $2 "$2 Download and install it from ${WEBVIEW2_PAGE} (an installation under another user account is not available to this one), or run this installer with /webview2 to have it do so. ${APP_NAME} is being installed now anyway."
    DetailPrint "$2"
    !insertmacro TellConsole "$2"
    Return
  ${EndIf}
  DetailPrint "$2"
  MessageBox MB_YESNO|MB_ICONQUESTION "$2$\r$\n$\r$\nDownload Microsoft's installer for it and run it now?" IDNO no_download
    StrCpy $R9 ""
    Call InstallWebView2
    Return
  no_download:
  StrCpy $2 "Install the WebView2 Runtime from ${WEBVIEW2_PAGE} before you start ${APP_NAME}; it is being installed now anyway."
  DetailPrint "$2"
  MessageBox MB_YESNO|MB_ICONINFORMATION "$2$\r$\n$\r$\nOpen that page now?" IDNO +2
    ExecShell "open" "${WEBVIEW2_PAGE}"
FunctionEnd

Section "${APP_NAME}" SecMain
  SectionIn RO
  SetShellVarContext current
  Call ExtractHelper
  Call CheckWebView2
  Call CloseRunningShell

  ; Files replaced in place: an upgrade leaves everything else, the page's storage above all
  ; (it lives outside the install folder), as it was.
  SetOutPath "$INSTDIR"
  SetOverwrite on
  !insertmacro InstallStagedFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu shortcut carries the identifier toasts and the taskbar group by.
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE_NAME}.exe" "" \
      "$INSTDIR\${APP_EXE_NAME}.exe" 0 SW_SHOWNORMAL "" "${APP_DESCRIPTION}"
  nsExec::ExecToLog '"$PLUGINSDIR\setup_helper.exe" set-shortcut-id "$SMPROGRAMS\${APP_NAME}.lnk" "${APP_IDENTIFIER}"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The shortcut's application identifier could not be set ($0)."
  ${EndIf}

  ; The scheme, as the shell itself writes it at every start.
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${APP_SCHEME}"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\${APP_EXE_NAME}.exe" "%1"'

  ; The entry in the user's Apps list.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${APP_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP_PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${APP_EXE_NAME}.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call InstalledSize
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The installed files' size in KiB ($0), rounded up, as the Apps list shows it.
!macro InstalledSize un
Function ${un}InstalledSize
  ${GetSize} "$INSTDIR" "/S=0B" $0 $1 $2
  System::Int64Op $0 + 1023
  Pop $0
  System::Int64Op $0 / 1024
  Pop $0
FunctionEnd
!macroend
!insertmacro InstalledSize ""
!insertmacro InstalledSize "un."

Section "un.${APP_NAME}" UnSecMain
  SectionIn RO
  SetShellVarContext current
  Call un.ExtractHelper
  Call un.CloseRunningShell

  ; Only what this install wrote, and only while it still names this install: the shortcut, the
  ; scheme's values (the shell writes the same ones at every start) and the Apps entry may have
  ; been taken over by another install or program since, and another program may have added to
  ; the scheme's key.
  nsExec::Exec '"$PLUGINSDIR\setup_helper.exe" shortcut-opens "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE_NAME}.exe"'
  Pop $0
  ${If} $0 == 0
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  ${EndIf}
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\${APP_EXE_NAME}.exe" "%1"'
    DeleteRegValue HKCU "${SCHEME_KEY}\shell\open\command" ""
    DeleteRegKey /ifempty HKCU "${SCHEME_KEY}\shell\open\command"
    DeleteRegKey /ifempty HKCU "${SCHEME_KEY}\shell\open"
    DeleteRegKey /ifempty HKCU "${SCHEME_KEY}\shell"
    ReadRegStr $0 HKCU "${SCHEME_KEY}" ""
    ${If} $0 == "URL:${APP_SCHEME}"
      DeleteRegValue HKCU "${SCHEME_KEY}" ""
    ${EndIf}
    ClearErrors
    ReadRegStr $0 HKCU "${SCHEME_KEY}" "URL Protocol"
    ${IfNot} ${Errors}
    ${AndIf} $0 == ""
      DeleteRegValue HKCU "${SCHEME_KEY}" "URL Protocol"
    ${EndIf}
    DeleteRegKey /ifempty HKCU "${SCHEME_KEY}"
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "UninstallString"
  ${If} $0 == '"$INSTDIR\uninstall.exe"'
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ; The files this installer put there, by name: whatever else a user keeps in the folder stays.
  !insertmacro DeleteStagedFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$LOCALAPPDATA\Programs"
SectionEnd

; Unticked unless the user ticks it; a silent uninstall keeps the storage.
Section /o "un.Sign-in and settings" UnSecStorage
  SetShellVarContext current
  RMDir /r "${STORAGE_DIR}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecMain} "The program, its Start-menu shortcut, its ${APP_SCHEME}: links and its entry in the Apps list."
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecStorage} "What the page keeps on this computer: your sign-in, settings and cached data."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

; What each choice frees, for the components page.
Function un.onInit
  SetShellVarContext current
  Call un.InstalledSize
  SectionSetSize ${UnSecMain} $0
  ${GetSize} "${STORAGE_DIR}" "/S=0K" $0 $1 $2
  SectionSetSize ${UnSecStorage} $0
FunctionEnd
