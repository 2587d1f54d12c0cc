#pragma once
// A stand-in for the trust question, for a scope. Wine gives every folder
// of a prefix to the running account, which the program trusts, so the
// tests judge paths as another user's (a folder a user made himself on
// Windows) through the program's hook. The rule itself is the native table
// test trust_rules_test.

#include "base/trust.h"

namespace ts {

// Every path another user's.
inline bool NothingTrusted(const wchar_t*) { return false; }

// Answers the trust question with query until the end of the scope (NULL:
// the program's own answer).
class TrustStandIn {
public:
    explicit TrustStandIn(TrustQuery query) { SetTrustQuery(query); }
    ~TrustStandIn() { SetTrustQuery(NULL); }
    TrustStandIn(const TrustStandIn&) = delete;
    TrustStandIn& operator=(const TrustStandIn&) = delete;
};

}  // namespace ts
