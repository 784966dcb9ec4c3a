; The per-user installer: no elevation, everything under the user's own folders and HKCU.
; Names, version and publisher come from installer_config.nsh, which packaging/CMakeLists.txt
; writes from the configuration; packaging/windows/package.py gives makensis OUT_FILE,
; SHORTCUT_HELPER, stage_files.nsh (the staged files) and, when signing, SIGN_COMMAND.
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
!include "WinMessages.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_IDENTIFIER}"
!define SCHEME_KEY "Software\Classes\${APP_SCHEME}"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; The class of the shell's main window: a running shell is found, and asked to close, by it.
!define WINDOW_CLASS "mirel.window"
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

!define MUI_ICON "${APP_ICON}"
!define MUI_UNICON "${APP_ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_INSTFILES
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

; A running shell holds its files: ask it to close (as its window's close button would), wait
; for it to go, and say why the installer waits.
!macro CloseRunningShell un
Function ${un}CloseRunningShell
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 = 0
    Return
  ${EndIf}
  DetailPrint "${APP_NAME} is running: asking it to close before its files are replaced."
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 = 0
      ; The window is gone; give the process a moment to let go of its files.
      Sleep 500
      Return
    ${EndIf}
    ${If} $1 >= 40
      ${If} ${Silent}
        !insertmacro TellConsole "${APP_NAME} is still running and did not close; close it and run this again."
        SetErrorLevel 2
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APP_NAME} is still running. Close its window, then choose Retry." IDRETRY +2
        Quit
      StrCpy $1 0
      FindWindow $0 "${WINDOW_CLASS}"
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${EndIf}
    DetailPrint "Waiting for ${APP_NAME} to close..."
    Sleep 250
    IntOp $1 $1 + 1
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

Function CheckWebView2
  Call WebView2Present
  ${If} $0 != ""
    DetailPrint "WebView2 Runtime $0 found."
    Return
  ${EndIf}
  StrCpy $2 "The Microsoft Edge WebView2 Runtime is not installed on this computer. ${APP_NAME} needs it and will not start without it. Download and install it from ${WEBVIEW2_PAGE} (an installation under another user account is not available to this one). ${APP_NAME} is being installed now anyway."
  DetailPrint "$2"
  ${If} ${Silent}
    !insertmacro TellConsole "$2"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONINFORMATION "$2$\r$\n$\r$\nOpen the download page now?" IDNO +2
    ExecShell "open" "${WEBVIEW2_PAGE}"
FunctionEnd

Section "${APP_NAME}" SecMain
  SectionIn RO
  SetShellVarContext current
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
  InitPluginsDir
  File "/oname=$PLUGINSDIR\shortcut_id.exe" "${SHORTCUT_HELPER}"
  ; nsExec: no console window flashes.
  nsExec::ExecToLog '"$PLUGINSDIR\shortcut_id.exe" set "$SMPROGRAMS\${APP_NAME}.lnk" "${APP_IDENTIFIER}"'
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
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.${APP_NAME}" UnSecMain
  SectionIn RO
  SetShellVarContext current
  Call un.CloseRunningShell

  ; The files this installer put there, by name: whatever else a user keeps in the folder stays.
  !insertmacro DeleteStagedFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"

  ; The scheme keys only while they open this install: another program may have taken the scheme.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\${APP_EXE_NAME}.exe" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Unticked unless the user ticks it; a silent uninstall keeps the storage.
Section /o "un.Also remove the page's storage (sign-in, settings, cached data)" UnSecStorage
  SetShellVarContext current
  RMDir /r "${STORAGE_DIR}"
SectionEnd
