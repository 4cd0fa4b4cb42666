; setup.exe: the shop's installer of the kiosk service TARQAPI and its configurator TarqConfig.
; Built by CMake (installer/CMakeLists.txt), which passes the files' places:
;   /DTARQAPI_EXE= /DTARQCONFIG_EXE= /DCONFIG_WEB_DIR= /DPUBLIC_DIR= /DTEMPLATES_DIR= /DOUT_FILE=
;   and /DWIN64 for a 64-bit build (its setup.exe is a 64-bit program too). The shipping build
;   is the 32-bit one.
; Asks for the folder (default C:\Tarq), lays down the programs and the kiosk's folders (and an
; empty config.json where there is none, for TarqConfig to start from), writes
; "InstallPath" under HKEY_CURRENT_USER\Software\Tarq\TARQAPI, runs "TARQAPI.exe install", puts
; TarqConfig in the start menu and offers to open it. Over an installed service (an update) it
; installs no service and leaves the service as it found it: a running one is stopped while its
; program is replaced and started again. A new service whose config.json, kept from an earlier
; installation, is complete ("TarqConfig.exe check") is started. The uninstaller stops and removes the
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
!define SERVICE_NAME "TARQAPI"
!define SC_MANAGER_CONNECT 0x0001
!define SERVICE_QUERY_STATUS 0x0004
!define SERVICE_STOPPED 1
!define SERVICE_START_PENDING 2
!define SERVICE_RUNNING 4

Var ServiceState   ; the service's state when the setup began; 0: no such service
Var RestartService ; 1 when the setup stopped the service and starts it again
Var FolderIsOurs   ; 1 when the install folder is new, or holds TARQAPI.exe (an update)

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

; $0 := the service's current state (SERVICE_STATUS.dwCurrentState), or 0 when the service
; manager knows no such service. An installed service whose state cannot be read counts as
; stopped.
Function QueryServiceState
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $0 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_CONNECT}) p.r1'
  ${If} $1 P<> 0
    System::Call 'advapi32::OpenServiceW(p r1, w "${SERVICE_NAME}", i ${SERVICE_QUERY_STATUS}) p.r2'
    ${If} $2 P<> 0
      StrCpy $0 ${SERVICE_STOPPED}
      System::Call '*(i, i, i, i, i, i, i) p.r3'  ; SERVICE_STATUS: seven DWORDs
      System::Call 'advapi32::QueryServiceStatus(p r2, p r3) i.r4'
      ${If} $4 <> 0
        System::Call '*$3(i, i.r0)'  ; dwServiceType, dwCurrentState
      ${EndIf}
      System::Free $3
      System::Call 'advapi32::CloseServiceHandle(p r2)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r1)'
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; The service manager reports a service stopped a moment before its process has ended and let
; go of its program file: waits, at most 20 s, until TARQAPI.exe can be opened for writing.
; For the setup and, as un.WaitForServiceProgram, for the uninstaller.
!macro WAIT_FOR_SERVICE_PROGRAM un
Function ${un}WaitForServiceProgram
  Push $1
  Push $2
  StrCpy $1 0
  ${Do}
    ClearErrors
    FileOpen $2 "$INSTDIR\TARQAPI.exe" a
    ${IfNot} ${Errors}
      FileClose $2
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 80
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro WAIT_FOR_SERVICE_PROGRAM ""
!insertmacro WAIT_FOR_SERVICE_PROGRAM "un."

; The install folder's rights: the service (SYSTEM) and the administrators may change it; other
; users may only list it and start TarqConfig (which asks to be elevated). A folder made in the
; root of C: would otherwise inherit its "Authenticated Users: Modify": any user could replace
; TARQAPI.exe, which runs as LocalSystem, or read config.json, whose secrets DPAPI's machine
; scope lets any account of the machine open, and the customers' invoices and mails. The rights
; are set by SID, as the accounts' names are translated. Files made later in the folder
; (config.json as TarqConfig writes it again, the service's files) inherit them.
Function SecureInstallFolder
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:RX'
  Pop $0
  ${If} $0 != "0"
    DetailPrint "No se pudieron limitar los permisos de $INSTDIR (icacls: $0)"
  ${EndIf}
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\TarqConfig.exe" /grant:r *S-1-5-32-545:RX'
  Pop $0
  ${If} $0 != "0"
    DetailPrint "No se pudo dejar TarqConfig.exe a los usuarios (icacls: $0)"
  ${EndIf}
FunctionEnd

Section "TARQAPI y TarqConfig" SecProgram
  SectionIn RO
  ; A folder that already held something else keeps its rights (see SecureInstallFolder).
  StrCpy $FolderIsOurs 1
  ${If} ${FileExists} "$INSTDIR\*.*"
  ${AndIfNot} ${FileExists} "$INSTDIR\TARQAPI.exe"
    StrCpy $FolderIsOurs 0
  ${EndIf}
  SetOutPath "$INSTDIR"
  ; An update keeps the service as it finds it: a running service is stopped while its program
  ; is replaced, and started again below.
  Call QueryServiceState
  StrCpy $ServiceState $0
  StrCpy $RestartService 0
  DetailPrint "Servicio ${SERVICE_NAME}: estado $ServiceState (0: no instalado)"
  ${If} $ServiceState = ${SERVICE_RUNNING}
  ${OrIf} $ServiceState = ${SERVICE_START_PENDING}
    ${If} ${FileExists} "$INSTDIR\TARQAPI.exe"
      ExecWait '"$INSTDIR\TARQAPI.exe" stop'
      Call WaitForServiceProgram
      StrCpy $RestartService 1
    ${EndIf}
  ${EndIf}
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

  ${If} $FolderIsOurs = 1
    Call SecureInstallFolder
  ${Else}
    DetailPrint "$INSTDIR ya existía con otros archivos: sus permisos no se cambian"
  ${EndIf}

  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallPath" "$INSTDIR"

  ${If} $ServiceState = 0
    ExecWait '"$INSTDIR\TARQAPI.exe" install'
    ; A configuration kept from an earlier installation that lets the service run: the kiosk
    ; comes back. A new installation's "{}" does not, and TarqConfig's "Guardar" starts it.
    nsExec::ExecToLog '"$INSTDIR\TarqConfig.exe" check'
    Pop $0
    ${If} $0 == "0"
      ExecWait '"$INSTDIR\TARQAPI.exe" start'
    ${EndIf}
  ${ElseIf} $RestartService = 1
    ExecWait '"$INSTDIR\TARQAPI.exe" start'
  ${EndIf}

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
  Call un.WaitForServiceProgram
  ExecWait '"$INSTDIR\TARQAPI.exe" uninstall'
  Delete "$INSTDIR\TARQAPI.exe"
  Delete "$INSTDIR\TarqConfig.exe"
  RMDir /r "$INSTDIR\tarqconfig-web"
  RMDir /r "$INSTDIR\public"
  RMDir /r "$INSTDIR\templates"
  RMDir /r "$INSTDIR\files"  ; the invoices of the last days: the ERP keeps its own
  RMDir /r "$INSTDIR\outbox"  ; mails not sent yet: without the service nothing would send them
  RMDir /r "$INSTDIR\emitidas"  ; the journal of issued invoices, kept only with their files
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
