/*
 * Edits an INI file held in memory as bytes, changing only the lines an edit concerns. Each edit
 * first calls CheckFile, which splits m_bytes into m_lines, and then checks the names it was
 * given. It walks the lines with Classify, remembering whether it is inside the wanted section,
 * and changes or rebuilds m_bytes. The offsets in m_lines no longer fit after a change, until the
 * next CheckFile. A refused edit returns false, leaves the bytes as they were and puts the reason
 * into m_strReason.
 */
#include "platform/inieditor.h"

#include "platform/cstring.h"

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The result is a view into the same memory as s; a text of blanks alone becomes empty.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameUtf8Name(std::string_view ua, std::string_view ub)
{
    // Folding does not alter the length, so names of different length cannot be equal.
    if (ua.size() != ub.size())
        return false;
    for (size_t i = 0; i < ua.size(); ++i)
    {
        char ca = ua[i], cb = ub[i];
        // Only ASCII letters are folded; bytes from 0x80 up have to match exactly.
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb + 32);
        if (ca != cb)
            return false;
    }
    return true;
}

} // namespace

// The reader compares the UTF-8 forms of names folding ASCII letters; so do we, so that both
// agree even on bytes that are no text.
bool CIniEditor::SameName(std::string_view a, std::string_view b) const
{
    // In GB18030 text, sequences that are no character turn into U+FFFD, so two different ones
    // count as equal here.
    return m_bUtf8 ? SameUtf8Name(a, b) : SameUtf8Name(gbk::ToUtf8(a), gbk::ToUtf8(b));
}

// Position of c at a character boundary of s, npos if none. In UTF-8 an ASCII byte is always a
// character of its own.
size_t CIniEditor::FindChar(std::string_view s, char c) const
{
    if (m_bUtf8)
        return s.find(c);
    const int n = static_cast<int>(s.size());
    // ']' can also be the trail byte of a double-byte character, so the search has to step by
    // characters instead of bytes.
    for (int i = 0; i < n; i += gbk::CharLength(s.data(), i, n))
        if (s[static_cast<size_t>(i)] == c)
            return static_cast<size_t>(i);
    return std::string_view::npos;
}

// Takes over the bytes without looking at them; checking is left to each edit.
CIniEditor::CIniEditor(std::string bytes, bool bUtf8) : m_bytes(std::move(bytes)), m_bUtf8(bUtf8) {}

// Returns false so that a check can record its reason and fail in one statement.
bool CIniEditor::Refuse(std::string reason)
{
    m_strReason = std::move(reason);
    return false;
}

// Has to come first in each edit, as it also rebuilds m_lines from the current bytes and clears
// the reason of an earlier refusal.
bool CIniEditor::CheckFile()
{
    m_strReason.clear();
    if (m_bytes.find('\0') != std::string::npos)
        return Refuse("the file holds a NUL byte, after which it cannot be read");
    SplitLines();
    for (size_t n = 0; n < m_lines.size(); ++n)
    {
        // The reader runs the name of a header without ']' into the lines after it, so the
        // entries there would not be where we see them.
        const Line& line = m_lines[n];
        const std::string_view text = TrimBlanks(std::string_view(m_bytes.data() + line.nStart, line.nEnd - line.nStart));
        if (!text.empty() && text[0] == '[' && FindChar(text.substr(1), ']') == std::string_view::npos)
            return Refuse("line " + std::to_string(n + 1) + " is a section header without ']', which reading runs into the lines after it");
    }
    return true;
}

// Refuses names that would not read back as the same name once written. bSection selects the rules
// for a header or for a key.
bool CIniEditor::CheckName(std::string_view name, const char* what, bool bSection)
{
    const std::string strWhat(what);
    if (name.empty())
        return Refuse("the " + strWhat + " name is empty");
    // The length of 3 is given because the set itself holds a NUL, at which a plain literal would
    // end.
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Refuse("the " + strWhat + " name holds a line break or a NUL byte");
    if (IsBlank(name.front()) || IsBlank(name.back()))
        return Refuse("the " + strWhat + " name starts or ends with a blank, which reading drops");
    if (bSection && FindChar(name, ']') != std::string_view::npos)
        return Refuse("the section name holds ']', which ends a section header");
    // Tries the name with its closing bracket: if it ends in a lone lead byte such as B0, that
    // byte and ']' read as one character, and the bracket is not found at the end of the name.
    if (bSection && FindChar(std::string(name) + "]", ']') != name.size())
        return Refuse("the section name ends inside a character, which would take the closing ']'");
    if (!bSection && FindChar(name, '=') != std::string_view::npos)
        return Refuse("the key name holds '=', which ends a key");
    // A leading blank was refused above, so the first byte is also the first one Classify looks
    // at.
    if (!bSection && (name.front() == '[' || name.front() == ';' || name.front() == '#'))
        return Refuse("the key name starts with '[', ';' or '#', which would read as a section or a comment");
    return true;
}

// Each line records its start, the end of its text and the position after its break: "a\r\nb"
// gives {0, 1, 3} and {3, 4, 4}. A break at the end of the file starts no further, empty line.
void CIniEditor::SplitLines()
{
    m_lines.clear();
    size_t start = 0;
    while (start < m_bytes.size())
    {
        const size_t end = m_bytes.find_first_of("\r\n", start);
        if (end == std::string::npos)
        {
            m_lines.push_back({start, m_bytes.size(), m_bytes.size()});
            break;
        }
        // CR followed by LF is one break; a CR or LF by itself also ends a line.
        const size_t next = (m_bytes[end] == '\r' && end + 1 < m_bytes.size() && m_bytes[end + 1] == '\n') ? end + 2 : end + 1;
        m_lines.push_back({start, end, next});
        start = next;
    }
}

// Sets name for a section or key and nValueStart, an offset into m_bytes, for a key only. name is
// a view into m_bytes and must not be used after these change. For "  k = v" starting at 10, i is
// 2, eq is 2, and the value begins at 10 + 6 = 16.
CIniEditor::Kind CIniEditor::Classify(const Line& line, std::string_view& name, size_t& nValueStart) const
{
    std::string_view text(m_bytes.data() + line.nStart, line.nEnd - line.nStart);
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i == text.size() || text[i] == ';' || text[i] == '#')
        return Kind::Other;
    if (text[i] == '[')
    {
        const std::string_view rest = text.substr(i + 1);
        const size_t close = FindChar(rest, ']');
        if (close == std::string_view::npos)
            return Kind::Other; // an unfinished header: the reader skips the line
        // What follows the ']' on the line is ignored.
        name = TrimBlanks(rest.substr(0, close));
        return Kind::Section;
    }
    const std::string_view rest = text.substr(i);
    const size_t eq = FindChar(rest, '=');
    // A line that begins with '=' has no key name and counts as other text.
    if (eq == std::string_view::npos || eq == 0)
        return Kind::Other;
    name = TrimBlanks(rest.substr(0, eq));
    // The blanks after '=' are the line's layout, not the value: they stay.
    size_t nValue = i + eq + 1;
    while (nValue < text.size() && IsBlank(text[nValue]))
        ++nValue;
    nValueStart = line.nStart + nValue;
    return Kind::Key;
}

// Takes over the style of the first line that has a break, so inserted lines match the file; CRLF
// is used if there is none.
std::string CIniEditor::LineBreak() const
{
    for (const Line& line : m_lines)
        if (line.nBreak > line.nEnd)
            return m_bytes.substr(line.nEnd, line.nBreak - line.nEnd);
    return "\r\n";
}

// Puts text, which may itself span several lines, after the given line. The index must be valid
// and m_lines must still fit the bytes.
void CIniEditor::InsertLine(size_t nAfterLine, const std::string& text)
{
    const Line& line = m_lines[nAfterLine];
    if (line.nBreak == line.nEnd) // the last line had no break of its own
    {
        // The unfinished last line first needs a break of its own, or the new text would continue
        // it.
        const std::string strBreak = LineBreak();
        m_bytes.insert(line.nEnd, strBreak + text + strBreak);
        return;
    }
    // The break of the line before: a lone CR put before the next line's LF would join them.
    m_bytes.insert(line.nBreak, text + m_bytes.substr(line.nEnd, line.nBreak - line.nEnd));
}

// Tries three cases in order: replace the value of an existing key, add the key to an existing
// section, or append a new section.
bool CIniEditor::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (!CheckFile() || !CheckName(section, "section", true) || !CheckName(key, "key", false))
        return false;
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Refuse("the value holds a line break or a NUL byte");
    bool bInSection = false;
    // nLastInSection ends up on the last header or key belonging to the section, so a new key goes
    // before blank lines and comments that follow it. If the section occurs more than once, the
    // last occurrence counts.
    size_t nKeyLine = std::string::npos, nValueStart = 0, nLastInSection = std::string::npos;
    for (size_t n = 0; n < m_lines.size(); ++n)
    {
        std::string_view name;
        size_t nStart = 0;
        const Kind kind = Classify(m_lines[n], name, nStart);
        if (kind == Kind::Section)
        {
            bInSection = SameName(name, section);
            if (bInSection)
                nLastInSection = n;
        }
        else if (kind == Kind::Key && bInSection)
        {
            nLastInSection = n;
            // Of equal keys the reader keeps the last.
            if (SameName(name, key))
            {
                nKeyLine = n;
                nValueStart = nStart;
            }
        }
    }
    if (nKeyLine != std::string::npos)
    {
        // Everything from the value to the end of the line is replaced, including trailing blanks,
        // while the key, its layout and the line break stay.
        m_bytes.replace(nValueStart, m_lines[nKeyLine].nEnd - nValueStart, value);
        return true;
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    if (nLastInSection != std::string::npos)
    {
        InsertLine(nLastInSection, entry);
        return true;
    }
    const std::string header = "[" + std::string(section) + "]";
    // InsertLine needs an existing line to follow, so an empty file is written directly.
    if (m_lines.empty())
        m_bytes = header + LineBreak() + entry + LineBreak();
    else
        InsertLine(m_lines.size() - 1, header + LineBreak() + entry);
    return true;
}

// Removes every match in all sections of that name: if an earlier duplicate stayed, the reader
// would find that one instead. A key that does not exist is no failure.
bool CIniEditor::DeleteKey(std::string_view section, std::string_view key)
{
    if (!CheckFile() || !CheckName(section, "section", true) || !CheckName(key, "key", false))
        return false;
    std::string out;
    out.reserve(m_bytes.size());
    bool bInSection = false;
    for (const Line& line : m_lines)
    {
        std::string_view name;
        size_t nStart = 0;
        const Kind kind = Classify(line, name, nStart);
        if (kind == Kind::Section)
            bInSection = SameName(name, section);
        if (kind == Kind::Key && bInSection && SameName(name, key))
            continue;
        // Copies the line with its own break, so files with mixed breaks keep them.
        out.append(m_bytes, line.nStart, line.nBreak - line.nStart);
    }
    // Replaced only after the loop, because the line offsets and name views refer to the old
    // bytes.
    m_bytes = std::move(out);
    return true;
}

// Drops each section of that name from its header up to the next header of another name, including
// comments and blank lines in between. The result is true even if there was none.
bool CIniEditor::DeleteSection(std::string_view section)
{
    if (!CheckFile() || !CheckName(section, "section", true))
        return false;
    std::string out;
    out.reserve(m_bytes.size());
    bool bInSection = false;
    for (const Line& line : m_lines)
    {
        std::string_view name;
        size_t nStart = 0;
        // Lines before the first header belong to no section and are kept, since bInSection starts
        // as false.
        if (Classify(line, name, nStart) == Kind::Section)
            bInSection = SameName(name, section);
        if (!bInSection)
            out.append(m_bytes, line.nStart, line.nBreak - line.nStart);
    }
    m_bytes = std::move(out);
    return true;
}
