/*
 * Checks the reader of directory listings against buffers built by hand, some sound and some
 * spoiled in a known way. Listing lays out the records and remembers where they start;
 * ReadListingRecord then gets the buffer, its size, the count of filled bytes and the offset of
 * one record. Passing r.next back as the offset walks the listing from 0, and a next of 0 ends it.
 * Most tests put filler behind the filled bytes, so a reader that trusts the buffer's size instead
 * of the filled count is caught.
 */
#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uninstall/listing_rules.h"

// A listing buffer built record by record, as NtQueryDirectoryFile lays it
// out (each record 8-byte aligned, the last one's next offset 0).
struct Listing {
    std::vector<uint8_t> bytes;
    // Offset of each record in bytes, in order of adding; the tests use it to find the field to
    // spoil and the record to read.
    std::vector<size_t> starts;

    // Writes low byte first, whatever the byte order of the machine. The four bytes must exist
    // already, as nothing here grows the vector.
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)(v >> (8 * i));
    }
    // Appends a record; the previous one is linked to it.
    size_t Add(const std::u16string& name, uint32_t attributes, uint64_t fileId) {
        // Rounds the end of the previous record up to a multiple of 8: an end at 90 would put the
        // next record at 96.
        size_t at = (bytes.size() + 7) & ~(size_t)7;
        // The link is a distance from the previous record's own start, not an offset in the
        // buffer. It can be written only now, when the new start is known, and before that start
        // is added to the list.
        if (!starts.empty()) Put32(starts.back() + kListingNextOffset, (uint32_t)(at - starts.back()));
        // The zero fill also covers the padding and the new record's link, so the newest record is
        // the last one until another is added.
        bytes.resize(at + kListingNameOffset + name.size() * 2, 0);
        Put32(at + kListingAttributesOffset, attributes);
        Put32(at + kListingNameBytesOffset, (uint32_t)(name.size() * 2));
        Put32(at + kListingFileIdOffset, (uint32_t)fileId);
        Put32(at + kListingFileIdOffset + 4, (uint32_t)(fileId >> 32));
        for (size_t i = 0; i < name.size(); i++) {
            bytes[at + kListingNameOffset + 2 * i] = (uint8_t)name[i];
            bytes[at + kListingNameOffset + 2 * i + 1] = (uint8_t)(name[i] >> 8);
        }
        starts.push_back(at);
        return at;
    }
};

// Reads up to the first NUL, so it relies on the reader having ended the name with one.
static std::wstring NameOf(const ListingRecord& r) { return std::wstring(r.name); }

TEST_CASE("a whole listing of two records reads to its end") {
    Listing l;
    l.Add(u"menu.dll", 0x20, 0x0001000200030004ULL);
    // Four UTF-16 units for three characters; the x ends the last escape because it is no hex
    // digit.
    l.Add(u"\x0416\xD83D\xDE00x", 0x10, 0);
    std::vector<uint8_t> buffer(l.bytes);
    buffer.resize(16384, 0xEE);  // what the call did not fill

    ListingRecord r;
    REQUIRE(ReadListingRecord(buffer.data(), buffer.size(), l.bytes.size(), 0, &r));
    CHECK(NameOf(r) == L"menu.dll");
    CHECK(r.nameChars == 8);
    CHECK(r.attributes == 0x20);
    CHECK(r.fileId == 0x0001000200030004LL);
    CHECK(r.next == l.starts[1]);
    REQUIRE(ReadListingRecord(buffer.data(), buffer.size(), l.bytes.size(), r.next, &r));
    CHECK(r.nameChars == 4);  // UTF-16 units as they are, a surrogate pair included
    CHECK(r.name[0] == 0x0416);
    CHECK(r.name[1] == 0xD83D);
    CHECK(r.name[2] == 0xDE00);
    CHECK(r.name[3] == L'x');
    CHECK(r.name[4] == 0);
    CHECK(r.attributes == 0x10);
    CHECK(r.fileId == 0);
    CHECK(r.next == 0);
}

TEST_CASE("a record of 255 characters and a record without a name are whole; 256 characters are not") {
    Listing l;
    l.Add(std::u16string(255, u'a'), 0, 1);
    // An empty name at the very end: its name would start exactly where the filled bytes stop,
    // which is still within bounds.
    l.Add(u"", 0, 2);
    ListingRecord r;
    REQUIRE(ReadListingRecord(l.bytes.data(), l.bytes.size(), l.bytes.size(), 0, &r));
    CHECK(NameOf(r) == std::wstring(255, L'a'));
    REQUIRE(ReadListingRecord(l.bytes.data(), l.bytes.size(), l.bytes.size(), r.next, &r));
    CHECK(r.nameChars == 0);
    CHECK(NameOf(r).empty());
    CHECK(r.next == 0);

    // All of the name returned, and still too long for a name.
    Listing tooLong;
    tooLong.Add(std::u16string(256, u'b'), 0, 1);
    CHECK_FALSE(ReadListingRecord(tooLong.bytes.data(), tooLong.bytes.size(), tooLong.bytes.size(), 0, &r));
}

TEST_CASE("a record that claims more than the call returned is malformed") {
    // Two good records; each case spoils them one way and reads the record
    // at its offset with the filled bytes it gives.
    enum Record { kFirst, kSecond };
    struct Case {
        const char* what;
        // Changes the finished listing before it is read. Lambdas without captures convert to this
        // plain function pointer. Spoiled lengths such as 0xFFFFFFFE are even, so the range check
        // has to refuse them, and in 32-bit sums they would wrap to small values.
        void (*spoil)(Listing&);
        Record which;
        // The second name, "last", takes 8 bytes. Taking away 1 therefore cuts the name, 9 cuts
        // into the fixed part, and the fixed part plus 4 leaves just four bytes of the record.
        long filledChange;  // to the bytes of the two records
    } cases[] = {
        {"the name runs past the filled bytes",
         [](Listing& l) { l.Put32(l.starts[1] + kListingNameBytesOffset, 2 * 4 + 2); }, kSecond, 0},
        {"the name runs past the filled bytes by one byte", [](Listing&) {}, kSecond, -1},
        {"a name of an odd number of bytes",
         [](Listing& l) { l.Put32(l.starts[1] + kListingNameBytesOffset, 7); }, kSecond, 0},
        {"a name of all the bits", [](Listing& l) { l.Put32(l.starts[1] + kListingNameBytesOffset, 0xFFFFFFFE); },
         kSecond, 0},
        {"a NUL inside the name",
         [](Listing& l) { l.bytes[l.starts[0] + kListingNameOffset + 2] = 0; l.bytes[l.starts[0] + kListingNameOffset + 3] = 0; },
         kFirst, 0},
        {"the next record starts past the filled bytes",
         [](Listing& l) { l.Put32(l.starts[0] + kListingNextOffset, (uint32_t)l.bytes.size()); }, kFirst, 0},
        {"the next record starts at the end of the filled bytes",
         [](Listing& l) { l.Put32(l.starts[0] + kListingNextOffset, (uint32_t)(l.bytes.size() - l.starts[0])); },
         kFirst, 0},
        {"the next record starts inside this one's name",
         [](Listing& l) { l.Put32(l.starts[0] + kListingNextOffset, (uint32_t)kListingNameOffset); }, kFirst, 0},
        {"the next record starts inside this one's fixed part: a loop of a few bytes",
         [](Listing& l) { l.Put32(l.starts[0] + kListingNextOffset, 8); }, kFirst, 0},
        {"the next record goes back to the first (it wraps on 32 bits)",
         [](Listing& l) { l.Put32(l.starts[1] + kListingNextOffset, (uint32_t)(0 - (uint32_t)l.starts[1])); },
         kSecond, 0},
        {"the next record goes back just before this one",
         [](Listing& l) { l.Put32(l.starts[1] + kListingNextOffset, 0xFFFFFFF8u); }, kSecond, 0},
        {"the next record's offset is all the bits",
         [](Listing& l) { l.Put32(l.starts[0] + kListingNextOffset, 0xFFFFFFFFu); }, kFirst, 0},
        {"the fixed part is cut", [](Listing&) {}, kSecond, -(long)(2 * 4 + 1)},
        {"only the next offset was returned", [](Listing&) {}, kSecond, -(long)(kListingNameOffset + 2 * 4 - 4)},
        {"nothing of the record was returned", [](Listing&) {}, kSecond, -(long)(kListingNameOffset + 2 * 4)},
        {"more bytes filled than the buffer holds", [](Listing&) {}, kFirst, 16384},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        Listing l;
        l.Add(u"first.txt", 0x20, 7);
        l.Add(u"last", 0x20, 8);
        // Must come after both records are added, since adding one rewrites the link of the record
        // before it.
        c.spoil(l);
        // Added as signed numbers because most of the changes that aren't 0 are negative; the last
        // row exceeds the 16384 bytes of the buffer.
        size_t filled = (size_t)((long)l.bytes.size() + c.filledChange);
        std::vector<uint8_t> buffer(l.bytes);
        // The filler reads as ordinary characters, so an overlong name would look believable and
        // must be refused by the filled count.
        buffer.resize(16384, 0x41);  // the listing's buffer, beyond what was filled
        ListingRecord r;
        CHECK_FALSE(ReadListingRecord(buffer.data(), buffer.size(), filled, l.starts[c.which], &r));
    }
}

TEST_CASE("offsets at and past the filled bytes, and missing pointers, read nothing") {
    Listing l;
    l.Add(u"only", 0, 0);
    ListingRecord r;
    size_t filled = l.bytes.size();
    std::vector<uint8_t> buffer(l.bytes);
    // Zeros behind the record would read as a last record with an empty name, so the refusals
    // below must come from the offset and not from the contents.
    buffer.resize(1024, 0);
    CHECK(ReadListingRecord(buffer.data(), buffer.size(), filled, 0, &r));
    CHECK_FALSE(ReadListingRecord(buffer.data(), buffer.size(), filled, filled, &r));
    CHECK_FALSE(ReadListingRecord(buffer.data(), buffer.size(), filled, filled + 8, &r));
    // The largest offset: adding a header size to it would wrap round to a small number and seem
    // to fit.
    CHECK_FALSE(ReadListingRecord(buffer.data(), buffer.size(), filled, (size_t)-1, &r));
    CHECK_FALSE(ReadListingRecord(buffer.data(), buffer.size(), 0, 0, &r));
    // A buffer one byte smaller than the filled count is refused, while on the next line an exact
    // fit is accepted.
    CHECK_FALSE(ReadListingRecord(buffer.data(), filled - 1, filled, 0, &r));
    CHECK(ReadListingRecord(buffer.data(), filled, filled, 0, &r));
    CHECK_FALSE(ReadListingRecord(nullptr, buffer.size(), filled, 0, &r));
    CHECK_FALSE(ReadListingRecord(buffer.data(), buffer.size(), filled, 0, nullptr));
}
