/*
 * Checks one directory record against the filled bytes, then decodes it into the caller's struct.
 * The name length is judged first, because it gives the record size that the later checks measure
 * against. Passing each returned next back in as offset walks the listing until next is 0.
 */
#include "uninstall/listing_rules.h"

#include <cstring>

static uint32_t ReadU32(const uint8_t* at) {
    // Built byte by byte, so at needs no alignment.
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

bool ReadListingRecord(const uint8_t* buffer, size_t bufferBytes, size_t filled, size_t offset,
                       ListingRecord* record) {
    if (!buffer || !record || filled > bufferBytes) return false;
    // Every comparison subtracts from filled only what is known to be below
    // it, so that no sum can wrap (offsets are 32 bits wide on Windows).
    if (offset > filled || filled - offset < kListingNameOffset) return false;
    const uint8_t* at = buffer + offset;
    uint32_t nameBytes = ReadU32(at + kListingNameBytesOffset);
    if (nameBytes % 2 != 0 || nameBytes / 2 > kListingNameChars) return false;
    // At most 104 + 510 = 614, so this sum can't wrap.
    size_t recordBytes = kListingNameOffset + nameBytes;
    if (filled - offset < recordBytes) return false;
    uint32_t step = ReadU32(at + kListingNextOffset);
    // With offset 0, filled 300 and a 6-byte name (recordBytes 110), step 112 passes; 108 and 300
    // fail.
    if (step != 0 && (step < recordBytes || step >= filled - offset)) return false;
    size_t chars = nameBytes / 2;
    for (size_t i = 0; i < chars; i++) {
        const uint8_t* unit = at + kListingNameOffset + 2 * i;
        wchar_t c = (wchar_t)(unit[0] | unit[1] << 8);
        if (c == 0) return false;
        record->name[i] = c;
    }
    record->name[chars] = 0;
    record->nameChars = chars;
    record->attributes = ReadU32(at + kListingAttributesOffset);
    uint64_t id = (uint64_t)ReadU32(at + kListingFileIdOffset) | (uint64_t)ReadU32(at + kListingFileIdOffset + 4) << 32;
    record->fileId = (int64_t)id;
    // A nonzero next is always beyond offset, so a walk can't loop.
    record->next = step ? offset + step : 0;
    return true;
}
