// Changes one entry of a settings file in its bytes and leaves every other byte as it was:
// comments, blank lines, unknown lines, line endings, bytes that are no text. It finds entries
// the way the reader (SimpleIni on the file's UTF-8 form) does: names ignoring ASCII letter case
// and surrounding blanks, the last of several equal keys being the one that counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CIniEditor
{
public:
    // bytes: the file without a signature; bUtf8 when it is UTF-8 rather than GBK text.
    explicit CIniEditor(std::string bytes, bool bUtf8 = false);

    // Each answers false, with the reason, and changes nothing when the file or the names do not
    // allow the change to be made without touching other bytes or being read back differently.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    const std::string& Bytes() const { return m_bytes; }
    const std::string& Reason() const { return m_strReason; }

private:
    struct Line
    {
        size_t nStart;
        size_t nEnd;   // end of the text, before the line break
        size_t nBreak; // end of the line break
    };
    enum class Kind
    {
        Other,
        Section,
        Key
    };

    bool CheckFile();
    bool CheckName(std::string_view name, const char* what, bool bSection);
    bool Refuse(std::string reason);
    void SplitLines();
    Kind Classify(const Line& line, std::string_view& name, size_t& nValueStart) const;
    std::string LineBreak() const;
    void InsertLine(size_t nAt, const std::string& text);

    size_t FindChar(std::string_view s, char c) const;
    bool SameName(std::string_view a, std::string_view b) const;

    std::string m_bytes;
    bool m_bUtf8;
    std::string m_strReason;
    std::vector<Line> m_lines;
};
