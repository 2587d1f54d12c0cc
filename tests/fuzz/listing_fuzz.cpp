// Reading a folder listing (FILE_ID_BOTH_DIR_INFORMATION records) from
// arbitrary bytes: nothing past the bytes the call filled is ever read (the
// rest of the buffer is poisoned, so a read there is an AddressSanitizer
// report), a record is read exactly when it is whole (checked against a
// reading of the fields with 64-bit sums), the name read is the record's
// units with a NUL after them, and a walk moves forward to its end.
//
// Input: how (1 byte: bit 0 the filled count is taken from the next field,
// else every byte of the buffer is filled), filled (2), probe offset (4);
// then the buffer's bytes, all of the rest.
//
// fuzz-runs: 200000
#include <sanitizer/asan_interface.h>

#include "fuzz_support.h"
#include "uninstall/listing_rules.h"

static uint64_t U32At(const uint8_t* p) {
    return (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 | (uint64_t)p[3] << 24;
}

// Whether the record at offset is whole, by the fields themselves.
static bool Whole(const uint8_t* buffer, uint64_t bufferBytes, uint64_t filled, uint64_t offset) {
    if (filled > bufferBytes || offset + 104 > filled) return false;
    const uint8_t* at = buffer + offset;
    uint64_t nameBytes = U32At(at + 60);
    uint64_t step = U32At(at);
    if (nameBytes % 2 || nameBytes > 510 || offset + 104 + nameBytes > filled) return false;
    if (step != 0 && (step < 104 + nameBytes || offset + step >= filled)) return false;
    for (uint64_t i = 0; i < nameBytes; i += 2)
        if (at[104 + i] == 0 && at[105 + i] == 0) return false;
    return true;
}

// Reads the record at offset and checks what came back against the bytes.
static bool Check(const uint8_t* buffer, size_t bufferBytes, size_t filled, size_t offset, ListingRecord* r) {
    bool whole = Whole(buffer, bufferBytes, filled, offset);
    bool read = ReadListingRecord(buffer, bufferBytes, filled, offset, r);
    FUZZ_CHECK(read == whole);
    if (!read) return false;
    const uint8_t* at = buffer + offset;
    FUZZ_CHECK(r->nameChars * 2 == U32At(at + 60));
    FUZZ_CHECK(r->nameChars <= kListingNameChars);
    for (size_t i = 0; i < r->nameChars; i++) {
        FUZZ_CHECK(r->name[i] == (wchar_t)(at[104 + 2 * i] | at[105 + 2 * i] << 8));
        FUZZ_CHECK(r->name[i] != 0);
    }
    FUZZ_CHECK(r->name[r->nameChars] == 0);
    FUZZ_CHECK(r->attributes == (uint32_t)U32At(at + 56));
    FUZZ_CHECK((uint64_t)r->fileId == (U32At(at + 96) | U32At(at + 100) << 32));
    uint64_t step = U32At(at);
    FUZZ_CHECK(r->next == (step ? offset + step : 0));
    if (r->next) FUZZ_CHECK(r->next >= offset + kListingNameOffset + 2 * r->nameChars && r->next < filled);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t how = in.Byte();
    uint16_t filledField = in.U16();
    uint32_t probe = in.U32();
    size_t header = 7;
    size_t bufferBytes = size > header ? size - header : 0;
    size_t filled = (how & 1) ? filledField : bufferBytes;

    ExactBuffer<uint8_t> buffer(bufferBytes);
    if (bufferBytes) std::memcpy(buffer.get(), data + header, bufferBytes);
    // What the call did not fill may not be read.
    size_t readable = filled < bufferBytes ? filled : bufferBytes;
    if (bufferBytes > readable) ASAN_POISON_MEMORY_REGION(buffer.get() + readable, bufferBytes - readable);

    // The walk, as a listing goes: from the first record to the last or to
    // the first that is not whole; each step goes forward by a record at least.
    ListingRecord r;
    size_t offset = 0, records = 0;
    while (Check(buffer.get(), bufferBytes, filled, offset, &r)) {
        records++;
        FUZZ_CHECK(records <= filled / kListingNameOffset);
        if (!r.next) break;
        FUZZ_CHECK(r.next > offset);
        offset = r.next;
    }
    // Any offset at all, the buffer's own end and beyond included.
    Check(buffer.get(), bufferBytes, filled, probe, &r);
    Check(buffer.get(), bufferBytes, filled, bufferBytes, &r);

    if (bufferBytes > readable) ASAN_UNPOISON_MEMORY_REGION(buffer.get() + readable, bufferBytes - readable);
    return 0;
}
