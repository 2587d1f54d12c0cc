// Shared pieces of the fuzz targets: reading an input, buffers of exactly the
// size a call is given (on the heap, so AddressSanitizer sees one element too
// far), and a check that stops the run.
//
// An input is a few binary header bytes (read first, by each target in its
// own order) followed by text fields separated by '\n'. A wide field is read
// as UTF-8 and turned into 16-bit units as Windows holds them: a 4-byte
// sequence becomes a surrogate pair, a 3-byte one may encode a lone
// surrogate, and a byte that starts no valid sequence stands for itself.
// Every field ends at its first NUL, like the C text it becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(cond)                                                         \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond,       \
                         __FILE__, __LINE__);                                    \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

// The code under test frees nothing, so a use after free can only come from
// the harness; a small quarantine keeps ASan from touching fresh pages for
// every large buffer (the log target runs four times as fast with it).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size), pos_(0) {}

    bool Done() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool Flag() { return (Byte() & 1) != 0; }
    uint16_t U16() {
        uint16_t lo = Byte();
        return (uint16_t)(lo | (uint16_t)Byte() << 8);
    }
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | (uint32_t)U16() << 16;
    }
    int32_t I32() { return (int32_t)U32(); }

    // The next '\n'-separated field, up to its first NUL.
    std::string Narrow() {
        size_t start = pos_;
        while (pos_ < size_ && data_[pos_] != '\n') pos_++;
        std::string field((const char*)data_ + start, pos_ - start);
        if (pos_ < size_) pos_++;  // the separator
        return field.substr(0, std::strlen(field.c_str()));
    }

    // The rest of the input as one field, line breaks and all (cut at a NUL).
    std::string Rest() {
        std::string field((const char*)data_ + pos_, size_ - pos_);
        pos_ = size_;
        return field.substr(0, std::strlen(field.c_str()));
    }

    // The next field as 16-bit units (each held in one wchar_t).
    std::wstring Wide() { return Utf8ToUnits(Narrow()); }

    static std::wstring Utf8ToUnits(const std::string& s) {
        std::wstring out;
        size_t i = 0;
        while (i < s.size()) {
            unsigned c = (unsigned char)s[i];
            unsigned need = 0;  // continuation bytes after c
            if (c >= 0xC2 && c <= 0xDF) need = 1;
            else if (c >= 0xE0 && c <= 0xEF) need = 2;
            else if (c >= 0xF0 && c <= 0xF4) need = 3;
            unsigned cp = need == 3 ? c & 0x07 : need == 2 ? c & 0x0F : c & 0x1F;
            bool ok = need > 0;
            for (unsigned k = 1; ok && k <= need; k++) {
                if (i + k >= s.size()) { ok = false; break; }
                unsigned cc = (unsigned char)s[i + k];
                if ((cc & 0xC0) != 0x80) ok = false;
                cp = cp << 6 | (cc & 0x3F);
            }
            if (ok && need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
            if (ok && need == 2 && cp < 0x800) ok = false;
            if (!ok) {
                out.push_back((wchar_t)c);  // a stray byte stands for itself
                i++;
                continue;
            }
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out.push_back((wchar_t)(0xD800 + (cp >> 10)));
                out.push_back((wchar_t)(0xDC00 + (cp & 0x3FF)));
            } else {
                out.push_back((wchar_t)cp);
            }
            i += need + 1;
        }
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

// Exactly n elements on the heap, filled with a marker, so a write or read one
// past the end is an AddressSanitizer report and an untouched buffer can be
// told from a written one.
template <typename T>
class ExactBuffer {
public:
    explicit ExactBuffer(size_t n) : n_(n), p_((T*)std::malloc(n ? n * sizeof(T) : 1)) {
        FUZZ_CHECK(p_ != nullptr);
        std::memset(p_, kMarker, n_ * sizeof(T));
    }
    ~ExactBuffer() { std::free(p_); }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    T* get() { return p_; }
    size_t size() const { return n_; }
    std::basic_string<T> Contents() const { return std::basic_string<T>(p_, n_); }
    // The NUL-terminated text at the start (the buffer must hold a NUL).
    std::basic_string<T> Text() const {
        size_t k = 0;
        while (k < n_ && p_[k]) k++;
        FUZZ_CHECK(k < n_);
        return std::basic_string<T>(p_, k);
    }

    static const int kMarker = 0x5A;  // in every byte

private:
    size_t n_;
    T* p_;
};

// A text in a heap block of exactly its length plus the NUL.
template <typename T>
class ExactText {
public:
    explicit ExactText(const std::basic_string<T>& s) : buf_(s.size() + 1) {
        if (!s.empty()) std::memcpy(buf_.get(), s.data(), s.size() * sizeof(T));
        buf_.get()[s.size()] = 0;
    }
    const T* get() { return buf_.get(); }

private:
    ExactBuffer<T> buf_;
};

// A capacity near the one a text of `needed` characters (NUL not counted)
// needs: from 3 below to 4 above the exact fit, so both sides of the
// boundary are tried. The selector byte picks it.
inline size_t CapNear(size_t needed, uint8_t selector) {
    long long cap = (long long)needed + 1 + (int)(selector % 8) - 3;
    return cap < 0 ? 0 : (size_t)cap;
}

// How a call's capacity is chosen, read from the header before the texts
// are known: either near the exact fit or any value up to 1023.
struct CapChoice {
    uint8_t how;
    uint16_t raw;

    static CapChoice Read(FuzzInput& in) {
        CapChoice c;
        c.how = in.Byte();
        c.raw = in.U16();
        return c;
    }
    size_t For(size_t needed) const {
        if (how & 0x80) return raw % 1024;
        return CapNear(needed, how);
    }
};
