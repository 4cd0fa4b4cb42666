; setup.exe: the shop's installer of the kiosk service TARQAPI and its configurator TarqConfig.
; Built by CMake (installer/CMakeLists.txt), which passes the files' places:
;   /DTARQAPI_EXE= /DTARQCONFIG_EXE= /DCONFIG_WEB_DIR= /DPUBLIC_DIR= /DTEMPLATES_DIR= /DOUT_FILE=
;   and /DWIN64 for a 64-bit build (its setup.exe is a 64-bit program too). The shipping build
;   is the 32-bit one.
; Asks for the folder (default C:\Tarq), lays down the programs and the kiosk's folders (and an
; empty config.json where there is none, for TarqConfig to start from), writes
; "InstallPath" under HKEY_CURRENT_USER\Software\Tarq\TARQAPI, runs "TARQAPI.exe install", puts
; TarqConfig in the start menu and offers to open it. The uninstaller stops and removes the
; service and the program files and keeps what the shop made (config.json, TARQapi.log, the
; promotion images) unless asked. Silent: setup.exe /S /D=C:\Tarq; uninstall.exe /S.
Unicode true
; The name "setup.exe" is the one the shops know; Windows treats it as an installer anyway.
!pragma warning disable 9000
!include "MUI2.nsh"
!include "LogicLib.nsh"
!ifdef WIN64
  !include "x64.nsh"
  Target amd64-unicode  ; a 64-bit installer for the 64-bit programs
!endif

Name "Tarq"
OutFile "${OUT_FILE}"
InstallDir "C:\Tarq"
RequestExecutionLevel admin  ; the service manager and HKEY_LOCAL_MACHINE need it
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarq"
!define SETTINGS_KEY "Software\Tarq\TARQAPI"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\TarqConfig.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir TarqConfig para configurar el servicio"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

Function .onInit
!ifdef WIN64
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Este instalador es para Windows de 64 bits." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
!endif
FunctionEnd

Section "TARQAPI y TarqConfig" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; An earlier installation's service is stopped before its program is replaced.
  IfFileExists "$INSTDIR\TARQAPI.exe" 0 +2
    ExecWait '"$INSTDIR\TARQAPI.exe" stop'
  File "/oname=TARQAPI.exe" "${TARQAPI_EXE}"
  File "/oname=TarqConfig.exe" "${TARQCONFIG_EXE}"
  File /r "${CONFIG_WEB_DIR}"
  SetOutPath "$INSTDIR\public"
  File /r "${PUBLIC_DIR}/*.*"
  SetOutPath "$INSTDIR\templates"
  File /r "${TEMPLATES_DIR}/*.*"
  SetOutPath "$INSTDIR"
  CreateDirectory "$INSTDIR\files"
  CreateDirectory "$INSTDIR\promos"

  ; TarqConfig needs a config.json to start from; one that exists (an update) is kept.
  IfFileExists "$INSTDIR\config.json" +4 0
    FileOpen $0 "$INSTDIR\config.json" w
    FileWrite $0 "{}"
    FileClose $0

  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallPath" "$INSTDIR"

  ; "install" fails into TARQapi.log when the service exists already (an update): not an error.
  ExecWait '"$INSTDIR\TARQAPI.exe" install' $0
  DetailPrint "TARQAPI.exe install: $0"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Tarq"
  CreateShortcut "$SMPROGRAMS\Tarq\TarqConfig.lnk" "$INSTDIR\TarqConfig.exe" "" \
      "$INSTDIR\TarqConfig.exe" 0 SW_SHOWNORMAL "" "Configurar el servicio TARQ api"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarq (TARQ api y TarqConfig)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarq"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
!ifdef WIN64
  SetRegView 64
!endif
FunctionEnd

Section "un.TARQAPI y TarqConfig" UnSecProgram
  SectionIn RO
  ExecWait '"$INSTDIR\TARQAPI.exe" stop'
  ExecWait '"$INSTDIR\TARQAPI.exe" uninstall'
  Delete "$INSTDIR\TARQAPI.exe"
  Delete "$INSTDIR\TarqConfig.exe"
  RMDir /r "$INSTDIR\tarqconfig-web"
  RMDir /r "$INSTDIR\public"
  RMDir /r "$INSTDIR\templates"
  RMDir /r "$INSTDIR\files"  ; the invoices of the last days: the ERP keeps its own
  RMDir /r "$INSTDIR\outbox"  ; mails not sent yet: without the service nothing would send them
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tarq\TarqConfig.lnk"
  RMDir "$SMPROGRAMS\Tarq"
  DeleteRegValue HKCU "${SETTINGS_KEY}" "InstallPath"
  DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
SectionEnd

; Not chosen unless the installer asks for it: what the shop made.
Section /o "un.La configuración, el registro y las promociones" UnSecShopFiles
  Delete "$INSTDIR\config.json"
  Delete "$INSTDIR\TARQapi.log"
  RMDir /r "$INSTDIR\promos"
SectionEnd

Section "-un.Folder"
  RMDir "$INSTDIR"  ; only when nothing of the shop's is left
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "Detiene y quita el servicio y los programas."
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecShopFiles} "Borra también config.json, TARQapi.log y la carpeta promos."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
