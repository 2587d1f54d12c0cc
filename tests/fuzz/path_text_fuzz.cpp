// Copying and appending text into a fixed buffer, wide and narrow: a text
// that fits is taken whole and terminated; one that does not is refused and
// the buffer keeps every element it had. Buffers are exactly `cap` elements.
//
// Input: operation (1 byte: bit 0 append, bit 1 narrow), capacity choice (3);
// then the fields: the text already in the buffer (append only) and the text.
//
// fuzz-runs: 300000
#include "fuzz_support.h"
#include "base/path_rules.h"
#include "base/text_rules.h"

template <typename T>
static void Check(bool append, const std::basic_string<T>& had, const std::basic_string<T>& text,
                  const CapChoice& capChoice,
                  bool (*copy)(T*, size_t, const T*), bool (*add)(T*, size_t, const T*)) {
    size_t cap = capChoice.For((append ? had.size() : 0) + text.size());
    // Appending needs a text in the buffer: a cap of 0 holds none.
    if (append && cap == 0) cap = 1;
    std::basic_string<T> start = append ? had.substr(0, cap - 1) : std::basic_string<T>();
    ExactBuffer<T> dest(cap);
    if (append) {
        for (size_t i = 0; i < start.size(); i++) dest.get()[i] = start[i];
        dest.get()[start.size()] = 0;
    }
    std::basic_string<T> before = dest.Contents();
    ExactText<T> source(text);

    bool ok = append ? add(dest.get(), cap, source.get()) : copy(dest.get(), cap, source.get());
    std::basic_string<T> whole = start + text;
    FUZZ_CHECK(ok == (whole.size() + 1 <= cap));
    if (ok) FUZZ_CHECK(dest.Text() == whole);
    else FUZZ_CHECK(dest.Contents() == before);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t op = in.Byte();
    CapChoice cap = CapChoice::Read(in);
    bool append = op & 1;
    if (op & 2) {
        std::string had = append ? in.Narrow() : std::string();
        std::string text = in.Narrow();
        Check<char>(append, had, text, cap, CopyTextA, AppendTextA);
    } else {
        std::wstring had = append ? in.Wide() : std::wstring();
        std::wstring text = in.Wide();
        Check<wchar_t>(append, had, text, cap, CopyText, AppendText);
    }
    return 0;
}
