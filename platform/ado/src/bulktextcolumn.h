// The texts of one column of a bulk read, UTF-8 in and the system's encoding out. Values equal to
// the previous one are shared; short values that come back (a create way, an empty code) are shared
// through a small cache; a long value is converted only from where it differs from the previous
// one (the paths of a deep view share all but their last labels).
//
// Conversion goes through gbk::FromUtf8, one run of non-ASCII bytes at a time, so that it is
// exactly the platform's: a text split next to an ASCII byte converts as the two halves do.
#pragma once

#include "platform/cstring.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

class CBulkTextColumn
{
public:
    CBulkTextColumn() = default;
    CBulkTextColumn(const CBulkTextColumn&) = delete; // it points into itself
    CBulkTextColumn& operator=(const CBulkTextColumn&) = delete;
    const CString& Convert(std::string_view utf8);
    void Reset();

private:
    struct CChunk
    {
        int nUtf8; // where the chunk starts in the UTF-8 value
        int nText; // where it starts in the converted text
        bool bAscii;
    };
    struct CShort
    {
        std::string strRaw;
        CString strText;
        bool bUsed = false;
    };
    struct CWord
    {
        std::string strRaw;
        std::string strText;
        bool bUsed = false;
    };

    const CString& ConvertShort(std::string_view utf8);
    void ConvertFrom(std::string_view utf8, int nUtf8, int nText);
    void AppendWord(std::string_view word);

    bool m_bHasLast = false;
    bool m_bChunksValid = false; // m_chunks and m_strText describe m_strLastRaw
    std::string m_strLastRaw;
    CString m_strLast;
    const CString* m_pLast = &m_strLast; // the previous value: m_strLast or a short value's slot
    std::string m_strText;
    std::vector<CChunk> m_chunks;
    std::array<CShort, 64> m_short;
    std::array<CWord, 256> m_words;
};
