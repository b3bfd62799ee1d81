; The Windows installer of Corvane Secure Client, built by makensis on Linux (scripts/test-windows).
; makensis -DDIST=<runnable folder> -DFILES=<list of its files> -DOUTFILE=<setup.exe>
;          -DVERSION=<x.y.z> -DAPP_ID=<app id> corvane.nsi
;
; A per-machine install under Program Files: the runnable folder, an uninstaller, a Start-menu
; shortcut carrying the app id that Windows ties the notifications to, and the entry in Apps and
; Features. The uninstaller removes exactly those files and keys. /S installs and uninstalls
; without a window; an install over an earlier one removes the earlier one first.

; A 64-bit installer for a 64-bit program: it runs on 64-bit Windows only, and sees the 64-bit
; Program Files and registry without redirection.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh

!define PRODUCT "Corvane Secure Client"
!define PUBLISHER "The Corvane developers"
!define EXE "corvane.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define PRODUCT_KEY "Software\Corvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Corvane"
InstallDirRegKey HKLM "${PRODUCT_KEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Sets System.AppUserModel.ID on a shortcut through its property store, as the shell itself does.
; $0: the shortcut's path. Returns the HRESULT of the last step in $0 (0 on success).
Function SetShortcutAppId
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    StrCpy $5 $0
    StrCpy $0 -1
    ; CLSID_ShellLink, IID_IShellLinkW
    System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, \
        g '{000214F9-0000-0000-C000-000000000046}', *p .r1) i .r0"
    ${If} $0 = 0
        ; IPersistFile: Load (5) the shortcut read-write
        System::Call "$1->0(g '{0000010b-0000-0000-C000-000000000046}', *p .r2) i .r0"
        ${If} $0 = 0
            System::Call "$2->5(w r5, i 2) i .r0"
            ${If} $0 = 0
                ; IPropertyStore: SetValue (6) PKEY_AppUserModel_ID to a VT_LPWSTR, Commit (7)
                System::Call "$1->0(g '{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}', *p .r3) i .r0"
                ${If} $0 = 0
                    System::Call "*(&g16 '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}', i 5) p .r4"
                    System::Call "*(&i2 31, &i2 0, &i2 0, &i2 0, w '${APP_ID}') p .r5"
                    System::Call "$3->6(p r4, p r5) i .r0"
                    ${If} $0 = 0
                        System::Call "$3->7() i .r0"
                    ${EndIf}
                    System::Free $4
                    System::Free $5
                    System::Call "$3->2()"
                ${EndIf}
                ${If} $0 = 0
                    ; IPersistFile: Save (6) to the file it was loaded from
                    System::Call "$2->6(p 0, i 1) i .r0"
                ${EndIf}
            ${EndIf}
            System::Call "$2->2()"
        ${EndIf}
        System::Call "$1->2()"
    ${EndIf}
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

; Per machine: the Start menu and application data of all users.
Function .onInit
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetShellVarContext all
FunctionEnd

Section "Install"
    ; An earlier install goes first, by its own uninstaller, so no file of it outlives the upgrade.
    ReadRegStr $R0 HKLM "${PRODUCT_KEY}" "InstallDir"
    ${If} $R0 != ""
    ${AndIf} ${FileExists} "$R0\uninstall.exe"
        ExecWait '"$R0\uninstall.exe" /S _?=$R0'
        Delete "$R0\uninstall.exe"
        RMDir "$R0"
    ${EndIf}

    SetOutPath "$INSTDIR"
    File /r "${DIST}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
    StrCpy $0 "${SHORTCUT}"
    Call SetShortcutAppId
    ${If} $0 != 0
        DetailPrint "The shortcut carries no app id (error $0); notifications show without it."
    ${EndIf}

    WriteRegStr HKLM "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Only what the installer put there: a folder the user chose keeps everything else in it.
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "${SHORTCUT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${PRODUCT_KEY}"
SectionEnd
