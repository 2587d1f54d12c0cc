// A complete installed product in the test prefix, with canaries next to
// everything the product owns: the install record and product keys, the
// start-up value, the uninstall entry, the install directory with its
// components, the application-data folder, desktop shortcuts and program
// groups, running programs under the product's names and the tray window.
// Test code only; nothing here ships.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ts {

struct ProductStaging {
    // The folder created and written as InstallDir.
    std::wstring installDir = L"C:\\Program Files\\Orvanta";
    // The Version value; empty: no Version value.
    std::wstring version = L"0.9.36.240";
    // Orvanta.exe, OrvantaUdp.exe and Lumivane.exe running from installDir.
    bool startPrograms = true;
    // The tray window "Orvanta Tray": -1 none; 0 never closes; n closes on
    // the n-th quit request.
    int trayCloseAfter = -1;
    // Orvanta.exe runs from a folder outside installDir as a program that no
    // other process may open for termination (the locked_proc fixture).
    bool lockedMainProgram = false;
    // With lockedMainProgram: the product's own Orvanta.exe runs from
    // installDir as well.
    bool lockedBeside = false;

    // What the install record says, when it is not installDir: a text
    // (possibly empty) or a number (REG_DWORD).
    enum RecordKind { kRecordIsInstallDir, kRecordText, kRecordNumber };
    RecordKind recordKind = kRecordIsInstallDir;
    std::wstring recordText;
    DWORD recordNumber = 0;
    // Non-empty: the Version value is written as these bytes (REG_BINARY)
    // instead of the version text.
    std::string versionBytes;
    // The folder the application data is staged under instead of %APPDATA%
    // (for runs that give the program another APPDATA).
    std::wstring appDataRoot;
    // Lumivane.exe runs from a folder outside installDir, so that whether it
    // is stopped does not decide whether the install directory can go.
    bool oldMainOutside = false;
    // Subkeys below the product key under both roots: a chain this many
    // levels deep, and this many subkeys side by side (HKLM only).
    int deepKeyLevels = 0;
    int wideKeyCount = 0;
    // A read-only sub-folder holding a read-only file in the install directory.
    bool readOnlySubfolder = false;
    // The 64-bit helper and shell extension next to the 32-bit ones.
    bool components64 = false;
    // More programs running from installDir, under names the product's list
    // of names does not hold ("Updater.exe", "bin\\Helper.exe": relative
    // paths); each is a product item, running until the uninstall stops it.
    std::vector<std::wstring> extraPrograms;
    // A bystander program running beside installDir, in the folder whose
    // name begins with the install directory's ("<installDir> Tools"); a
    // canary, as it must keep running.
    bool bystanderProgram = false;
    // Another product of the maker keeps its keys under Software\Tavrin and
    // its data in %APPDATA%\Tavrin, and a folder beside the install
    // directory. false: none of these, so that the maker's folders and keys
    // hold only the product's own items.
    bool makerBystanders = true;
};

// Paths of the staged product, fixed when it is staged.
struct StagedPaths {
    std::wstring shortcutName;      // string 103 in the thread's language
    std::wstring installDir;
    std::wstring appData;           // %APPDATA% at staging time
    std::wstring appDataFolder;     // %APPDATA%\Tavrin\Lumivane
    std::wstring userDesktop, commonDesktop, userPrograms, commonPrograms;
    std::wstring trayCountFile;
    std::wstring oldMainFolder;     // where Lumivane.exe runs when not in installDir
    std::vector<std::wstring> extraPrograms;  // as staged (ProductStaging)
    bool bystanderProgram = false;
};

struct StagedItem {
    std::wstring label;  // short, for a before/after table
    bool present;
};

// The product's display name as the uninstall worker sees it: the program's
// LoadDisplayName on a fresh thread after the UI-language rule (the English
// or Chinese name when the program carries no such string).
std::wstring ProductDisplayName();

// Removes any earlier staging, then stages the product and the canaries.
// False (with a reason in *failure) when something could not be set up.
bool StageProduct(const ProductStaging& options, std::wstring* failure);

// Ends every fixture process of the staging (also leftovers of earlier runs)
// and removes the product's items and the canaries. False when a program
// still runs or a folder stays; *left (when given) then names them.
bool UnstageProduct(std::wstring* left = NULL);

// Takes over a staging that another process made with these options: the
// paths are resolved again, so the items can be listed and unstaged here.
void AdoptStaging(const ProductStaging& options);

// Forgets the staging this process made or took over, as the end of the
// process would: its programs run on (their handles are closed here), and a
// later command starts from the state file alone.
void ForgetStaging();

const StagedPaths& StagedProductPaths();

// Every item of the product with its state: present, or removed.
std::vector<StagedItem> ProductItems();
// The maker's folders and keys with their state: the folder holding the
// install directory, %APPDATA%\Tavrin, Software\Tavrin under HKLM and HKCU.
std::vector<StagedItem> MakerItems();
// Every canary with its state: present (survived), or removed.
std::vector<StagedItem> CanaryItems();
// True when every canary survived; *missing lists the labels of the others.
bool CanariesSurvive(std::wstring* missing);
// Labels of the product items that are present (or removed, with false).
std::wstring ItemLabels(const std::vector<StagedItem>& items, bool present);

// Quit requests the tray window has counted; -1 before it has started.
int TrayRequestCount();

// True when a process with exactly this file name (any case) runs.
bool ProgramRuns(const wchar_t* exeName);

}  // namespace ts
