#include "app/instance_guard_rules.h"

#include "base/trust_rules.h"

// Security identifiers in text form: "S-1-5-..." with upper-case letters as
// the system writes them; the "S" is compared without regard to case.
static bool SameSid(const wchar_t* a, const wchar_t* b) {
    if (!a || !b || !*a) return false;
    for (;; a++, b++) {
        wchar_t x = *a == L's' ? L'S' : *a;
        wchar_t y = *b == L's' ? L'S' : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

bool GuardOwnerTrusted(const wchar_t* owner, const wchar_t* runningUser, const wchar_t* runningOwner) {
    if (!owner || !*owner) return false;
    if (ClassifySid(owner, runningUser) == kSidTrusted) return true;
    return SameSid(owner, runningOwner);
}

GuardVerdict JudgeGuard(bool made, unsigned long error, const wchar_t* owner, const wchar_t* runningUser,
                        const wchar_t* runningOwner) {
    if (!made) {
        if (error == kGuardErrorInvalidHandle || error == kGuardErrorAccessDenied) return kGuardUnusable;
        return kGuardNotMade;
    }
    if (error != kGuardErrorAlreadyExists) return kGuardOurs;
    return GuardOwnerTrusted(owner, runningUser, runningOwner) ? kGuardAnotherRun : kGuardOwnedByOther;
}
