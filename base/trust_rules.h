// Windows-free half of the one rule by which the program judges a path
// "only trusted accounts can change it", before it starts a program or has
// one load a DLL from there, and before it schedules an item by its path for
// the restart. Trusted are the account the program runs as, the
// Administrators group, the system and the installer service; every other
// account or group is not (Everyone, Users, Authenticated Users, other
// users, the creator-owner placeholder). The caller reads the security of
// each level of the path (owner, access list) and hands the facts in here.
#pragma once
#include <cstddef>

enum SidTrust {
    kSidTrusted,
    kSidUntrusted,
};

// The trust of a security identifier in its text form ("S-1-5-18").
// runningAccount is the text form of the account the program runs as (null
// or empty when unknown: then only the fixed trusted ones count). Null,
// empty or malformed text is untrusted.
SidTrust ClassifySid(const wchar_t* sidText, const wchar_t* runningAccount);

// One entry of an access list, as the system stores it.
struct AceFacts {
    unsigned char type;   // ACE_HEADER.AceType
    unsigned char flags;  // ACE_HEADER.AceFlags
    unsigned long mask;   // the rights, generic ones included
    SidTrust who;         // of the entry's identifier (kinds that grant nothing: unused)
};

// Entry kinds and flags the rule tells apart.
const unsigned char kAceAllowed = 0;          // ACCESS_ALLOWED_ACE_TYPE
const unsigned char kAceDenied = 1;           // ACCESS_DENIED_ACE_TYPE
const unsigned char kAceAllowedCallback = 9;  // ACCESS_ALLOWED_CALLBACK_ACE_TYPE: grants, on a condition
const unsigned char kAceInheritOnly = 0x08;   // INHERIT_ONLY_ACE: for what is created later
const unsigned char kAceInherited = 0x10;     // INHERITED_ACE: applies like an entry of its own

// The rights the untrusted accounts hold on the object itself, generic
// rights mapped to the file rights they stand for. Denials are left out,
// which can only overstate the rights; an allowing entry of a kind whose
// identifier isn't read here (object entries, kinds unknown) counts as
// anyone's with every right. A missing access list (nullDacl) gives
// everyone every right.
unsigned long UntrustedRights(const AceFacts* aces, size_t count, bool nullDacl);

// File and folder rights the rule weighs.
const unsigned long kRightWriteData = 0x2;       // FILE_WRITE_DATA; on a folder FILE_ADD_FILE
const unsigned long kRightAppendData = 0x4;      // FILE_APPEND_DATA; on a folder FILE_ADD_SUBDIRECTORY
const unsigned long kRightWriteEa = 0x10;        // FILE_WRITE_EA
const unsigned long kRightDeleteChild = 0x40;    // FILE_DELETE_CHILD: remove or rename an entry inside
const unsigned long kRightWriteAttributes = 0x100;
const unsigned long kRightDelete = 0x10000;      // DELETE: remove or rename the object itself
const unsigned long kRightWriteDac = 0x40000;    // WRITE_DAC: grant oneself any right
const unsigned long kRightWriteOwner = 0x80000;  // WRITE_OWNER: take the object over

// The facts of one level of a path: its owner's trust and UntrustedRights.
struct LevelFacts {
    SidTrust owner;
    unsigned long untrusted;
};

// Whether only trusted accounts can change what the path of levels[0] (the
// drive root) to levels[count - 1] (the item at its end, a file, or a
// folder or link itself) leads to and holds. Every level must have a trusted
// owner (an owner may always rewrite the access list) and give untrusted
// accounts neither WRITE_DAC nor WRITE_OWNER. A folder below the root must
// be safe from removal and renaming: no DELETE on it, no DELETE_CHILD on its
// parent (the root can't be renamed, and that users may add entries to a
// folder changes no entry that is there). The item itself must be safe from
// any change: none of write data, append, write extended attributes, write
// attributes (a link's target) or DELETE; and the folder that holds it must
// let untrusted accounts neither remove nor add entries, as a program or DLL
// also loads what lies beside it. False for no levels.
bool ChainUnchangeable(const LevelFacts* levels, size_t count);

// Whether only trusted accounts can change which folder the path of
// levels[0] (the drive root) to levels[count - 1] leads to: every level has
// a trusted owner and gives untrusted accounts neither WRITE_DAC nor
// WRITE_OWNER, and no level below the root can be removed or renamed by
// them (no DELETE on it, no DELETE_CHILD on its parent). That users may add
// entries to a level is not weighed: a new entry changes none that is
// there. False for no levels.
bool FoldersUnchangeable(const LevelFacts* levels, size_t count);
