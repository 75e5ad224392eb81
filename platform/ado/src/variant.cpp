/*
 * Reads a variant as text, integer or double by switching on its type tag; a tag without a case
 * gives empty text or zero.
 */
#include "platform/ado.h"

#include <cstdlib>

CString _variant_t::ToText() const
{
    switch (vt)
    {
    case VT_BSTR:
        return m_str;
    case VT_I8:
        return CString::Formatted("%lld", m_n);
    case VT_R8:
        // Fifteen significant digits drop binary rounding noise: 0.1 + 0.2 gives "0.3".
        return CString::Formatted("%.15g", m_d);
    default:
        return CString();
    }
}

long long _variant_t::ToInt64() const
{
    switch (vt)
    {
    case VT_BSTR:
        // Parsing stops at the first character that does not fit: "12.7" gives 12, "abc" gives 0.
        return std::strtoll(m_str.GetString(), nullptr, 10);
    case VT_I8:
        return m_n;
    case VT_R8:
        return static_cast<long long>(m_d);
    default:
        return 0;
    }
}

double _variant_t::ToDouble() const
{
    switch (vt)
    {
    case VT_BSTR:
        return std::strtod(m_str.GetString(), nullptr);
    case VT_I8:
        return static_cast<double>(m_n);
    case VT_R8:
        return m_d;
    default:
        return 0.0;
    }
}

CString AdoVariantToText(const _variant_t& value)
{
    return value.ToText();
}
