#include "app/instance_guard.h"

#include <aclapi.h>
#include <sddl.h>

#include "app/instance_guard_rules.h"
#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "log/log.h"

static const wchar_t kPlainName[] = L"Orvanta.CleanUP";
// The namespace's alias, and the event's name inside it.
static const wchar_t kNamespaceAlias[] = L"Tavrin";
static const wchar_t kNamespacedName[] = L"Tavrin\\Orvanta.CleanUP";
static const int kSidTextChars = 192;  // the longest security identifier's text fits
static const int kSecurityTextChars = 320;

// The text form of sid into out (kSidTextChars), empty when it has none.
static void SidText(PSID sid, wchar_t* out) {
    out[0] = 0;
    LPWSTR text = NULL;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return;
    ScopedLocal held(text);
    lstrcpynW(out, text, kSidTextChars);
}

// The running account: its user, and the owner its token gives what it
// creates. Each empty when it can't be read.
static void ReadRunningAccount(wchar_t* user, wchar_t* owner) {
    user[0] = 0;
    owner[0] = 0;
    ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return;
    // A token's user or owner: a SID of at most 68 bytes after its header.
    union {
        TOKEN_USER user;
        TOKEN_OWNER owner;
        BYTE bytes[256];
    } info;
    DWORD size = 0;
    if (GetTokenInformation(token.Get(), TokenUser, &info, sizeof(info), &size)) SidText(info.user.User.Sid, user);
    if (GetTokenInformation(token.Get(), TokenOwner, &info, sizeof(info), &size)) SidText(info.owner.Owner, owner);
}

// The owner of the object behind handle into out (kSidTextChars); empty
// when it has none or it can't be read.
static void ReadOwner(HANDLE handle, wchar_t* out) {
    out[0] = 0;
    PSID owner = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, NULL, NULL, NULL,
                        &descriptor) != ERROR_SUCCESS)
        return;
    ScopedLocal held(descriptor);
    SidText(owner, out);
}

// A security descriptor that lets the system, the administrators and, when
// known, the running user use the object (LocalFree), or NULL. The guard is
// made with it rather than with the token's defaults so that its owner is
// recorded on every system and every administrator's run can open it.
static PSECURITY_DESCRIPTOR MakeSecurity(const wchar_t* user) {
    wchar_t text[kSecurityTextChars];
    if (user && user[0])
        wsprintfW(text, L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;%s)", user);
    else
        lstrcpyW(text, L"D:P(A;;GA;;;SY)(A;;GA;;;BA)");
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, NULL)) return NULL;
    return descriptor;
}

// The private namespace's calls, which Windows XP lacks: looked up at run
// time, so that the program imports nothing XP does not have.
typedef HANDLE(WINAPI* CreateBoundaryFn)(LPCWSTR, ULONG);
typedef BOOL(WINAPI* AddSidToBoundaryFn)(HANDLE*, PSID);
typedef VOID(WINAPI* DeleteBoundaryFn)(HANDLE);
typedef HANDLE(WINAPI* CreateNamespaceFn)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
typedef HANDLE(WINAPI* OpenNamespaceFn)(LPVOID, LPCWSTR);

// The namespace is opened once and kept until the process ends, like the
// guard itself: a relocating start that takes the guard back finds it open.
static HANDLE g_namespace = NULL;
static bool g_namespaceTried = false;

// Opens the namespace bounded by the Administrators group: only a process
// with that group enabled in its token can make it, and only the system and
// the administrators can open it, so no other account can make a name in it
// first. False where the system has no such namespaces or this process may
// not make or open it: the plain name is used then.
static bool OpenGuardNamespace() {
    if (g_namespaceTried) return g_namespace != NULL;
    g_namespaceTried = true;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return false;
    CreateBoundaryFn createBoundary = (CreateBoundaryFn)(void*)GetProcAddress(kernel, "CreateBoundaryDescriptorW");
    AddSidToBoundaryFn addSid = (AddSidToBoundaryFn)(void*)GetProcAddress(kernel, "AddSIDToBoundaryDescriptor");
    DeleteBoundaryFn deleteBoundary = (DeleteBoundaryFn)(void*)GetProcAddress(kernel, "DeleteBoundaryDescriptor");
    CreateNamespaceFn createNamespace = (CreateNamespaceFn)(void*)GetProcAddress(kernel, "CreatePrivateNamespaceW");
    OpenNamespaceFn openNamespace = (OpenNamespaceFn)(void*)GetProcAddress(kernel, "OpenPrivateNamespaceW");
    if (!createBoundary || !addSid || !deleteBoundary || !createNamespace || !openNamespace) return false;

    HANDLE boundary = createBoundary(kPlainName, 0);
    if (!boundary) return false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
    PSID administrators = NULL;
    if (AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                 0, 0, &administrators)) {
        if (addSid(&boundary, administrators)) {
            ScopedLocal security(MakeSecurity(NULL));
            SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security.Get(), FALSE};
            // Another run may have made it: this start opens it then. That
            // run may end between the two calls; the next round makes it.
            for (int round = 0; round < 3 && !g_namespace; round++) {
                g_namespace = createNamespace(security.IsSet() ? &attributes : NULL, boundary, kNamespaceAlias);
                if (g_namespace || GetLastError() != ERROR_ALREADY_EXISTS) break;
                g_namespace = openNamespace(boundary, kNamespaceAlias);
            }
        }
        FreeSid(administrators);
    }
    deleteBoundary(boundary);
    return g_namespace != NULL;
}

GuardTake TakeInstanceGuard(HANDLE* event) {
    *event = NULL;
    wchar_t user[kSidTextChars];
    wchar_t tokenOwner[kSidTextChars];
    ReadRunningAccount(user, tokenOwner);
    const wchar_t* name = OpenGuardNamespace() ? kNamespacedName : kPlainName;
    ScopedLocal security(MakeSecurity(user));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security.Get(), FALSE};
    ScopedHandle guard(CreateEventW(security.IsSet() ? &attributes : NULL, TRUE, FALSE, name));
    DWORD error = GetLastError();
    wchar_t holder[kSidTextChars] = {0};
    if (guard.IsSet() && error == ERROR_ALREADY_EXISTS) ReadOwner(guard.Get(), holder);

    char narrowName[64] = {};
    WideToAnsi(name, narrowName, sizeof(narrowName));
    switch (JudgeGuard(guard.IsSet(), error, holder, user, tokenOwner)) {
    case kGuardOurs:
        *event = guard.Detach();
        return kGuardTaken;
    case kGuardOwnedByOther: {
        char narrowOwner[kSidTextChars] = {};
        WideToAnsi(holder[0] ? holder : L"none", narrowOwner, sizeof(narrowOwner));
        LogError(kTagStartup, kLogGuardOwnedByOther, narrowName, narrowOwner);
        return kGuardGoOnWithout;
    }
    case kGuardUnusable:
        LogError(kTagStartup, kLogGuardUnusable, narrowName, (unsigned long)error);
        return kGuardGoOnWithout;
    case kGuardAnotherRun:
    case kGuardNotMade:
        break;
    }
    return kGuardRefused;
}
