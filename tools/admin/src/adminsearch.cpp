#include "admin/adminsearch.h"

#include "admin/terminaltext.h"
#include "storage/searchstatements.h"
#include "user/user.h"

#include <cstdio>

namespace
{
// A field of a tab-separated line: tabs and line ends inside it become spaces.
CString TsvField(const CString& strText)
{
    std::string text = strText.ToStdString();
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return CString(text);
}
} // namespace

int CAdminSearch::Run(const _ConnectionPtr& pConnection, const CString& strText, const CString& strView,
                      bool bTsv, const CString& strDate)
{
    if (CItemSearch::CharacterCount(strText) < CItemSearch::MinimumLength())
    {
        std::fputs(CString("qvpdm-admin: 搜索的文字至少要有两个字\n").ToUtf8().c_str(), stderr);
        return 1;
    }
    CUser* pUser = GetCurrentUser();
    if (!pUser)
    {
        std::fputs(CString("qvpdm-admin: 当前用户没有登记, 不能搜索\n").ToUtf8().c_str(), stderr);
        return 1;
    }
    const bool bAdmin = pUser->GetLogName().CompareNoCase("admin") == 0;
    const CItemSearch::CScope scope =
        CItemSearch::ScopeOf(pConnection, pUser->GetLogName(), bAdmin, pUser->HasedRight("视图管理") != 0,
                             pUser->HasedRight("数据超级查看") != 0, strDate);
    const CSearchResult result = CItemSearch::Run(pConnection, strText, scope, strView);
    for (const CSearchHit& hit : result.hits)
    {
        const CString strField = CSearchHit::FieldName(hit.field);
        if (bTsv)
            std::printf("%s\n", (TsvField(hit.strView) + "\t" + TsvField(hit.LocatePath()) + "\t" +
                                 TsvField(hit.strCode) + "\t" + strField + "\t" + TsvField(hit.strMatched))
                                    .ToUtf8()
                                    .c_str());
        else
            std::printf("%s\n", TerminalText(hit.strView + "  " + hit.LocatePath() + "  [" + strField + "] " +
                                             hit.strMatched)
                                    .c_str());
    }
    const CString strCount = result.bMore
                                 ? CString::Formatted("共 %d 条以上", static_cast<int>(result.nTotal))
                                 : CString::Formatted("共 %lld 条", result.nTotal);
    std::fprintf(bTsv ? stderr : stdout, "%s\n", strCount.ToUtf8().c_str());
    return 0;
}
