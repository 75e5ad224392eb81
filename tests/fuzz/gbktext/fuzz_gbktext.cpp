// Text helpers and conversions on any bytes: UTF-8 from the database comes back byte for byte,
// the helpers only ever stop at character boundaries, conversions are stable.
#include "fuzzcheck.h"
#include "platform/cstring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

static bool AtBoundary(std::string_view s, int pos)
{
    const int n = static_cast<int>(s.size());
    int i = 0;
    while (i < pos)
        i += gbk::CharLength(s.data(), i, n);
    return i == pos;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // As UTF-8 from the database: every byte comes back.
    const std::string text = gbk::FromUtf8(bytes);
    FUZZ_CHECK(gbk::ToUtf8(text) == bytes);
    FUZZ_CHECK(gbk::FromUtf16(gbk::ToUtf16(text)) == text || gbk::HasInvalidSequence(text));

    // As text of the system: conversions settle after one round.
    const std::u16string units = gbk::ToUtf16(bytes);
    FUZZ_CHECK(gbk::ToUtf16(gbk::FromUtf16(units)) == units || units.find(u'\xFFFD') != std::u16string::npos);
    const std::string utf8 = gbk::ToUtf8(bytes);
    FUZZ_CHECK(gbk::ToUtf8(gbk::FromUtf8(utf8)) == utf8);

    // Helpers stop at boundaries and agree with each other.
    const int n = static_cast<int>(bytes.size());
    for (int i = 0; i < n;)
    {
        const int len = gbk::CharLength(bytes.data(), i, n);
        FUZZ_CHECK(len == 1 || len == 2 || len == 4);
        FUZZ_CHECK(i + len <= n);
        i += len;
    }
    for (int cut = 0; cut <= n; cut += 1 + n / 16)
    {
        const int at = gbk::CutAtBoundary(bytes, cut);
        FUZZ_CHECK(at <= cut && AtBoundary(bytes, at));
    }
    for (const char* sep : {"\\", "/", "@", "^"})
    {
        const int pos = gbk::Find(bytes, sep);
        FUZZ_CHECK(pos == -1 || (AtBoundary(bytes, pos) && bytes[static_cast<size_t>(pos)] == sep[0]));
    }
    const size_t half = size / 2;
    const std::string_view a(bytes.data(), half), b(bytes.data() + half, size - half);
    FUZZ_CHECK(gbk::CompareNoCase(a, a) == 0);
    FUZZ_CHECK(gbk::CompareNoCase(a, b) == -gbk::CompareNoCase(b, a));
    CString upper(bytes), lower(bytes);
    upper.MakeUpper();
    lower.MakeLower();
    FUZZ_CHECK(gbk::CompareNoCase(upper.View(), lower.View()) == 0);
    FUZZ_CHECK(upper.GetLength() == n);
    return 0;
}
