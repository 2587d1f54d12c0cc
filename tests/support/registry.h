// Registry helpers for the tests (no view flag: the 32-bit view for a 32-bit
// test program), and the install record under a test's control.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ts {

bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value);
bool SetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value);
bool SetBinary(HKEY root, const wchar_t* key, const wchar_t* name, const void* data, DWORD size);
bool CreateKey(HKEY root, const wchar_t* key);
bool KeyExists(HKEY root, const wchar_t* key);
bool ValueExists(HKEY root, const wchar_t* key, const wchar_t* name);
void DeleteValue(HKEY root, const wchar_t* key, const wchar_t* name);
void DeleteTree(HKEY root, const wchar_t* key);

// Registry links. MakeLink makes root\key a link (REG_OPTION_CREATE_LINK)
// whose SymbolicLinkValue is target, an NT path such as
// "\Registry\User\<sid>\Software\Records"; volatile, it goes when the
// registry is next loaded. IsLink: root\key, opened as itself, is a link.
// RemoveLink deletes the link itself (NtDeleteKey on the link's own handle),
// never its target; true when no link is there afterwards.
bool MakeLink(HKEY root, const wchar_t* key, const std::wstring& target, bool isVolatile = true);
bool IsLink(HKEY root, const wchar_t* key);
bool RemoveLink(HKEY root, const wchar_t* key);

// Gives Everyone all access to root\path, with deniedAccess (if any) denied
// first; with REG_OPTION_OPEN_LINK in options, to a link itself.
bool SetEveryoneDacl(HKEY root, const std::wstring& path, DWORD deniedAccess, DWORD options = 0);

// Enables the backup and restore privileges of this process, which loading
// and unloading a hive need.
void EnableHivePrivileges();

// A hive file as RegSaveKeyW writes it: fill (when given) makes its keys and
// values below the key it gets, a scratch key of HKCU that goes again. An
// older file at that path is replaced. ERROR_SUCCESS, the system's error,
// or ERROR_INVALID_DATA when fill returned false.
LONG SaveHive(const std::wstring& file, const std::function<bool(HKEY)>& fill = nullptr);
// Loads file as HKEY_USERS\<sid>, as the system does for a signed-in user;
// a hive an earlier run left loaded under that name is unloaded first (it
// stays while the same wineserver lives). RegLoadKeyW's result.
LONG LoadHive(const wchar_t* sid, const std::wstring& file);

// The system's list of removals and renames at the next restart
// (PendingFileRenameOperations): pairs of source and target as stored, the
// source with its "\??\" prefix, the target empty for a removal.
struct PendingOperation {
    std::wstring source;
    std::wstring target;
};
std::vector<PendingOperation> PendingOperations();
// The sources of the pending removals, without their "\??\" prefix.
std::vector<std::wstring> PendingRemovals();
// Empties the list, so that no test leaves work for a restart of its prefix.
void ClearPendingOperations();

// The product's InstallDir value (the program's kInstallRecordKey under
// HKLM) under a test's control; what was there before is put back at the
// end, and a record key that did not exist is removed again.
class InstallDirSetting {
public:
    InstallDirSetting();
    ~InstallDirSetting();
    bool Set(const std::wstring& installDir);  // L"" makes it empty
    void Remove();

private:
    InstallDirSetting(const InstallDirSetting&) = delete;
    InstallDirSetting& operator=(const InstallDirSetting&) = delete;
    bool keyExisted_;
    bool valueExisted_;
    std::wstring old_;
};

}  // namespace ts
