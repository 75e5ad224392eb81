/*
 * Converts between CString and QString, copying pure ASCII unit by unit and sending other text
 * through UTF-16. An empty text stays empty both ways.
 */
#include "adotext.h"

namespace adotext
{
static bool IsAscii(const char* p, int n)
{
    // Without the cast, a byte such as 0xC3 would be negative where char is signed and pass as
    // ASCII.
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

QString ToQString(const CString& s)
{
    const int n = s.GetLength();
    // An empty but non-null QString: a null one would be bound as SQL NULL.
    if (n == 0)
        return QStringLiteral("");
    if (IsAscii(s.GetString(), n))
        return QString::fromLatin1(s.GetString(), n);
    const std::u16string u = s.ToUtf16();
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

CString FromQString(const QString& s)
{
    const qsizetype n = s.size();
    if (n == 0)
        return CString();
    const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
    bool bAscii = true;
    for (qsizetype i = 0; i < n && bAscii; ++i)
        bAscii = u[i] < 0x80;
    if (!bAscii)
        return CString::FromUtf16(std::u16string_view(u, static_cast<size_t>(n)));
    CString out;
    char* p = out.GetBuffer(static_cast<int>(n));
    // Each unit is below 0x80 here, so the narrowing loses nothing and one unit makes one byte.
    for (qsizetype i = 0; i < n; ++i)
        p[i] = static_cast<char>(u[i]);
    out.ReleaseBuffer(static_cast<int>(n));
    return out;
}
} // namespace adotext
