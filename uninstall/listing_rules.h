// Windows-free reading of a folder listing as NtQueryDirectoryFile returns
// it: FILE_ID_BOTH_DIR_INFORMATION records, one after another in a buffer,
// each giving the offset of the next. Nothing of a record is read outside
// the bytes the call said it filled: a record that claims more (its fixed
// part, its name or the step to the next one) is malformed and is not read.
#pragma once
#include <cstddef>
#include <cstdint>

// Where a record's fields stand (32-bit and 64-bit Windows alike).
const size_t kListingNextOffset = 0;        // ULONG NextEntryOffset; 0 for the last record
const size_t kListingAttributesOffset = 56; // ULONG FileAttributes
const size_t kListingNameBytesOffset = 60;  // ULONG FileNameLength, in bytes
const size_t kListingFileIdOffset = 96;     // LARGE_INTEGER FileId
const size_t kListingNameOffset = 104;      // WCHAR FileName[], not terminated: the fixed part ends here
const size_t kListingNameChars = 255;       // the longest name of an entry

// One record as read.
struct ListingRecord {
    wchar_t name[kListingNameChars + 1];  // the name's UTF-16 units and a NUL
    size_t nameChars;                     // 0 for a record without a name
    uint32_t attributes;
    int64_t fileId;  // 0 when the file system gives none
    size_t next;     // offset of the next record; 0 when this is the last one
};

// Reads the record at offset of buffer (bufferBytes long), of which the call
// filled the first filled bytes. True with *record when the record is whole:
// filled is at most bufferBytes, the fixed part and the whole name lie
// within the filled bytes, the name is an even number of bytes, at most
// kListingNameChars characters and holds no NUL unit, and the next record
// (when there is one) starts after this one's name and before the end of
// the filled bytes. False otherwise (*record then says nothing): the
// listing is broken there.
bool ReadListingRecord(const uint8_t* buffer, size_t bufferBytes, size_t filled, size_t offset,
                       ListingRecord* record);
