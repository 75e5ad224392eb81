#include "admin/viewsheet.h"

#include "admin/admincommands.h"
#include "storage/transferstatements.h"
#include "platform/install.h"
#include "platform/profile.h"
#include "storage/viewpaths.h"

namespace
{
const char* const kFixedHeads[CViewSheet::ColOther1] = {"路径",     "名称",     "编号", "创建方式",
                                                        "零件代号", "产品代号", "备注"};
// Paired by index with kDefaultCaptions, which supplies the fallback for each key.
const char* const kCaptionKeys[4] = {"视图其他1", "视图其他2", "视图其他3", "视图其他4"};
const char* const kDefaultCaptions[4] = {"其他1", "其他2", "其他3", "其他4"};

bool EndsWithNoCase(const CString& strText, const char* pszEnd)
{
    const CString strEnd = pszEnd;
    return strText.GetLength() >= strEnd.GetLength() &&
           strText.Right(strEnd.GetLength()).CompareNoCase(strEnd) == 0;
}
} // namespace

CViewSheet::EFormat CViewSheet::FormatOf(const CString& strFile)
{
    // Only the ending decides, in any letter case; the content is not looked at.
    if (EndsWithNoCase(strFile, ".csv"))
        return Csv;
    if (EndsWithNoCase(strFile, ".xlsx"))
        return Xlsx;
    return Unknown;
}

std::vector<CString> CViewSheet::Heads()
{
    std::vector<CString> heads(kFixedHeads, kFixedHeads + ColOther1);
    const CString strIni = QvInstallPath("yelt\\spt\\qvpdmcad.ini");
    for (int i = 0; i < 4; ++i)
        heads.push_back(ReadProfileText("资源视图信息", kCaptionKeys[i], kDefaultCaptions[i], strIni));
    return heads;
}

CString CViewSheet::CheckHeads(const std::vector<CString>& cells)
{
    CString strExpected;
    for (int i = 0; i < ColOther1; ++i)
        strExpected += CString(i ? "," : "") + kFixedHeads[i];
    strExpected += ", 然后是四个其他字段的标题";
    if (cells.size() != ColumnCount)
        return CString::Formatted("标题行有 %zu 列, 应为 %d 列: ", cells.size(), ColumnCount) + strExpected;
    for (int i = 0; i < ColOther1; ++i)
    {
        CString strHead = cells[static_cast<size_t>(i)];
        if (strHead.Trim().CompareNoCase(kFixedHeads[i]) != 0)
            return CString::Formatted("第 %d 列的标题是 \"", i + 1) + cells[static_cast<size_t>(i)] +
                   "\", 应为 \"" + kFixedHeads[i] + "\": " + strExpected;
    }
    return {};
}

CString CViewSheet::CPlace::ChildPrefix(const CString& strView) const
{
    return CViewPaths::ChildPrefix(strView, strPathName, strCode);
}

// True only if the text ends right after a backslash: "a\b\" gives a and b, while "a\b" gives a
// and returns false. Empty text returns true with no labels, so FindItem tests for that as well.
bool CViewSheet::SplitPath(const CString& strPath, std::vector<CString>& labels)
{
    labels.clear();
    const std::string_view text = strPath.View();
    const int nLength = static_cast<int>(text.size());
    int nStart = 0;
    for (int i = 0; i < nLength;)
    {
        // The second byte of a GBK character can equal a backslash, so the scan goes by whole
        // characters and only a single-byte one separates.
        const int nChar = gbk::CharLength(text.data(), i, nLength);
        if (nChar == 1 && text[static_cast<size_t>(i)] == '\\')
        {
            labels.emplace_back(text.substr(static_cast<size_t>(nStart), static_cast<size_t>(i - nStart)));
            nStart = i + 1;
        }
        i += nChar;
    }
    return nStart == nLength;
}

CViewSheet::CPlace CViewSheet::FindItem(const _ConnectionPtr& pConnection, const CString& strView,
                                        const CString& strFullPath)
{
    std::vector<CString> labels;
    if (!SplitPath(strFullPath, labels) || labels.empty())
        throw CAdminError{CString("--under ") + strFullPath +
                          ": 不是路径; 每一级名称以反斜杠结尾, 例如 减速器\\部件01\\"};
    CPlace place{strView, {}, {}};
    for (const CString& strLabel : labels)
    {
        const CString strPath = place.strCode.IsEmpty() ? strView : place.ChildPrefix(strView);
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CTransferStatements::SelectPlace(strView, strPath, strLabel), pConnection);
        if (pRecordset->IsEOF())
            throw CAdminError{CString("视图 ") + strView + " 中没有视图项 " + strFullPath};
        place = {pRecordset->GetText(0), pRecordset->GetText(1), pRecordset->GetText(2)};
        pRecordset->Close();
    }
    return place;
}

void CViewSheet::RequireView(const _ConnectionPtr& pConnection, const CString& strView)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CTransferStatements::CountViews(strView), pConnection);
    if (pRecordset->GetCollect(0).ToInt64() == 0)
        throw CAdminError{CString("视图 ") + strView + " 不存在"};
}
