#include "admin/viewimport.h"

#include "admin/admincommands.h"
#include "admin/batchinsert.h"
#include "admin/csvtable.h"
#include "admin/terminaltext.h"
#include "storage/transferstatements.h"
#include "admin/viewsheet.h"
#include "admin/xlsxtable.h"
#include "storage/viewwritetransaction.h"
#include "platform/bulkreader.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "savefile/plainname.h"
#include "storage/itemrules.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace
{
// It also joins a part code and a product code. Without it, part AB with product C would give the
// same key as part A with product BC.
const char kSep = '\x01'; // joins a parent's key and a label; no text holds it

std::string Fold(const CString& strText)
{
    // Works on a copy because MakeLower changes its string. Both sides of a lookup must be folded
    // here, or names that differ only in case would not meet.
    CString strKey = strText;
    return strKey.MakeLower().ToStdString();
}

bool IsBlank(const CString& strText)
{
    CString strTrimmed = strText;
    return strTrimmed.Trim().IsEmpty();
}

bool HasBackslash(const CString& strText)
{
    // The search has to respect character bounds: in GBK the second byte of a character can have
    // the same value as a backslash, which a plain byte search would report.
    return gbk::Find(strText.View(), "\\") >= 0;
}

void Report(FILE* pProgress, const char* pszWhat, long nDone, long nAll)
{
    if (pProgress && nAll >= 10000 && (nDone % (nAll / 10) == 0 || nDone == nAll))
        std::fprintf(pProgress, "%s\n",
                     CString::Formatted("%s: %ld / %ld 行", pszWhat, nDone, nAll).ToUtf8().c_str());
}

std::vector<CTableRow> ReadFile(const CString& strFile)
{
    const long nMax = CViewImport::kMaxRows + 1; // the heading too
    try
    {
        return CViewSheet::FormatOf(strFile) == CViewSheet::Csv ? CCsvTable::Read(strFile, nMax)
                                                                : CXlsxTable::Read(strFile, nMax);
    }
    catch (const CTableFileError& e)
    {
        throw CAdminError{strFile + ": " + e.strText + "; 什么也没有写入"};
    }
}

// One row of the file as it would be stored.
struct CPlanned
{
    long nLine;
    CViewItemRow row;
    std::string strParentKey;
    bool bNeedsNumber;
    bool bPathFine = true;      // a malformed path names no parent to look for
    bool bParentInView = false; // below an item the view has already (not the --under place)
};

// What the view holds already at the places a file may name.
struct CViewState
{
    std::unordered_map<std::string, CString> parents; // child prefix key -> create way of its item
    std::unordered_set<std::string> siblings;         // parent key + kSep + label key
};

CViewState ReadViewState(const _ConnectionPtr& pConnection, const CString& strView)
{
    CViewState state;
    const std::string strRoot = Fold(strView);
    CBulkReader reader(pConnection);
    reader.Open(CViewStatements::SelectViewRows(strView, pConnection->GetDriver()));
    while (reader.Next())
    {
        const CString strPath = reader.GetText(0);
        const CString strCode = reader.GetText(1);
        // Top-level rows share the folded view name as parent key, the same value Import uses as
        // base key when no --under item is given.
        const std::string strParent = CViewPaths::IsTopLevelPath(strView, strPath) ? strRoot : Fold(strPath);
        state.siblings.insert(strParent + kSep + Fold(strCode));
        // Part-bound items are entered as well, so that Plan can tell a parent that may not have
        // children from one that does not exist.
        state.parents.emplace(Fold(CViewPaths::ChildPrefix(strView, strPath, strCode)), reader.GetText(4));
    }
    reader.Close();
    return state;
}

std::unordered_set<std::string> ReadParts(const _ConnectionPtr& pConnection)
{
    std::unordered_set<std::string> parts;
    CBulkReader reader(pConnection);
    reader.Open(CTransferStatements::SelectParts());
    while (reader.Next())
    {
        const std::string strCode = Fold(reader.GetText(0));
        // Two kinds of entry share the set: the code alone, and the code joined with its product
        // code. Part P1 with product X gives p1 and the pair p1 and x, so CheckWay can test either
        // with one lookup.
        parts.insert(strCode);
        parts.insert(strCode + kSep + Fold(reader.GetText(1)));
    }
    reader.Close();
    return parts;
}

std::unordered_set<std::string> ReadNumbersInUse(const _ConnectionPtr& pConnection)
{
    std::unordered_set<std::string> numbers;
    CBulkReader reader(pConnection);
    reader.Open(CTransferStatements::SelectNumbersInUse());
    while (reader.Next())
        numbers.insert(Fold(reader.GetText(0)));
    reader.Close();
    return numbers;
}

bool IsHandMade(const CString& strCreateWay)
{
    return CItemRules::IsByHand(strCreateWay);
}

class CChecker
{
public:
    CChecker(const CViewImport::COptions& options, const CString& strBase, const std::string& strBaseKey,
             CViewImport::CResult& result)
        : m_options(options), m_strBase(strBase), m_strBaseKey(strBaseKey), m_result(result)
    {
    }

    // The rows as they would be stored, and every problem found in them.
    std::vector<CPlanned> Plan(const std::vector<CTableRow>& rows, const CViewState& state,
                               const std::unordered_set<std::string>& parts,
                               const std::unordered_set<std::string>* pNumbersInUse, FILE* pProgress)
    {
        std::vector<CPlanned> planned;
        planned.reserve(rows.size());
        // Places the file itself makes: child prefix key -> (line, create way).
        std::unordered_map<std::string, std::pair<long, CString>> fileParents;
        std::unordered_map<std::string, long> fileSiblings;
        std::unordered_set<std::string> fileNumbers;
        for (size_t i = 1; i < rows.size(); ++i)
        {
            const CTableRow& source = rows[i];
            if (source.cells.size() != CViewSheet::ColumnCount)
            {
                Problem(source.nLine, CString::Formatted("有 %zu 列, 应为 %d 列", source.cells.size(),
                                                         static_cast<int>(CViewSheet::ColumnCount)));
                continue;
            }
            CPlanned item{source.nLine, RowOf(source), {}, false};
            for (size_t c : source.formulaCells)
                Problem(source.nLine, CString::Formatted("第 %zu 列以 '=' 开头: 是公式; 只读入值", c + 1));
            const CString& strPath = source.cells[CViewSheet::ColPath];
            std::vector<CString> labels;
            item.bPathFine = false;
            if (!CViewSheet::SplitPath(strPath, labels))
                Problem(source.nLine, "路径 " + strPath + " 不以反斜杠结尾 (每一级名称以反斜杠结尾)");
            else if (std::any_of(labels.begin(), labels.end(), IsBlank))
                Problem(source.nLine, "路径 " + strPath + " 含有空的一级名称");
            else
                item.bPathFine = true;
            CheckLabel(item);
            CheckWay(item, parts);
            CheckNumber(item, pNumbersInUse, fileNumbers);
            item.strParentKey = strPath.IsEmpty() ? m_strBaseKey : Fold(m_strBase + strPath);
            const std::string strSibling = item.strParentKey + kSep + Fold(item.row.strCode);
            if (const auto it = fileSiblings.find(strSibling); it != fileSiblings.end())
                Problem(item.nLine,
                        CString::Formatted("与第 %ld 行在同一上级之下同名 (不分大小写): ", it->second) +
                            item.row.strCode);
            else if (state.siblings.count(strSibling))
                Problem(item.nLine, "视图在此处已有视图项 " + item.row.strCode);
            fileSiblings.emplace(strSibling, item.nLine);
            fileParents.emplace(Fold(m_strBase + strPath + item.row.strCode + "\\"),
                                std::make_pair(item.nLine, item.row.strCreateWay));
            planned.push_back(std::move(item));
            Report(pProgress, "已检查", static_cast<long>(i), static_cast<long>(rows.size() - 1));
        }
        // A parent may come anywhere in the file.
        for (CPlanned& item : planned)
        {
            if (item.strParentKey == m_strBaseKey || !item.bPathFine)
                continue;
            const CString& strPath = item.row.strPathName;
            if (const auto it = fileParents.find(item.strParentKey); it != fileParents.end())
            {
                if (!IsHandMade(it->second.second))
                    Problem(item.nLine, CString::Formatted("它的上级 (第 %ld 行) 关联零件, 其下不能有视图项",
                                                           it->second.first));
            }
            else if (const auto in = state.parents.find(item.strParentKey); in != state.parents.end())
            {
                item.bParentInView = true;
                if (!IsHandMade(in->second))
                    Problem(item.nLine, "它的上级 " + strPath + " 关联零件, 其下不能有视图项");
            }
            else
                Problem(item.nLine, "它的上级 " + strPath + " 既不在文件中也不在视图中");
        }
        return planned;
    }

private:
    void Problem(long nLine, const CString& strText) { m_result.problems.push_back({nLine, strText}); }

    CViewItemRow RowOf(const CTableRow& source) const
    {
        CViewItemRow row;
        row.strViewName = m_options.strView;
        const CString& strPath = source.cells[CViewSheet::ColPath];
        row.strPathName = m_strBase.IsEmpty() && strPath.IsEmpty() ? m_options.strView : m_strBase + strPath;
        row.strCode = source.cells[CViewSheet::ColLabel];
        row.strUpCode = source.cells[CViewSheet::ColNumber];
        row.strCreateWay = source.cells[CViewSheet::ColCreateWay];
        row.strPartCode = source.cells[CViewSheet::ColPartCode];
        row.strProductDwgCode = source.cells[CViewSheet::ColProductCode];
        row.strCodeRemark = source.cells[CViewSheet::ColRemark];
        for (int i = 0; i < 4; ++i)
            row.strOther[i] = source.cells[static_cast<size_t>(CViewSheet::ColOther1 + i)];
        return row;
    }

    void CheckLabel(const CPlanned& item)
    {
        if (IsBlank(item.row.strCode))
            Problem(item.nLine, "名称为空或只有空格");
        else if (HasBackslash(item.row.strCode))
            Problem(item.nLine, "名称 " + item.row.strCode + " 含有反斜杠, 而反斜杠用来结束路径的每一级");
    }

    void CheckWay(CPlanned& item, const std::unordered_set<std::string>& parts)
    {
        CString& strWay = item.row.strCreateWay;
        strWay.Trim().MakeUpper();
        if (strWay.IsEmpty())
            strWay = item.row.strPartCode.IsEmpty() ? CItemRules::ByHandWay() : CItemRules::PartBoundWay();
        if (!CItemRules::IsByHand(strWay) && !CItemRules::IsPartBound(strWay))
        {
            Problem(item.nLine, "创建方式 " + strWay + " 既不是 H (手工) 也不是 A (关联零件)");
            return;
        }
        if (CItemRules::IsByHand(strWay))
            return;
        ++m_result.nParts;
        const std::string strPart = Fold(item.row.strPartCode);
        if (item.row.strPartCode.IsEmpty())
            Problem(item.nLine, "关联零件 (A), 但没有给出零件代号");
        else if (!parts.count(strPart))
            Problem(item.nLine, "没有零件代号为 " + item.row.strPartCode + " 的零件");
        else if (!item.row.strProductDwgCode.IsEmpty() &&
                 !parts.count(strPart + kSep + Fold(item.row.strProductDwgCode)))
            Problem(item.nLine,
                    "零件 " + item.row.strPartCode + " 没有产品代号 " + item.row.strProductDwgCode);
    }

    void CheckNumber(CPlanned& item, const std::unordered_set<std::string>* pNumbersInUse,
                     std::unordered_set<std::string>& fileNumbers)
    {
        const CString& strNumber = item.row.strUpCode;
        if (strNumber.IsEmpty())
        {
            item.bNeedsNumber = true;
            return;
        }
        // A number names the item's folder on the file server.
        if (!IsPlainServerName(strNumber))
        {
            Problem(item.nLine,
                    "编号 " + strNumber + " 不能作文件夹名称 (\"/\", \"\\\", \".\", \"..\", 控制字符或空白)");
            return;
        }
        // A number in use, or kept for a folder still to be removed, is never taken twice.
        const std::string strKey = Fold(strNumber);
        item.bNeedsNumber =
            (pNumbersInUse && pNumbersInUse->count(strKey)) || !fileNumbers.insert(strKey).second;
    }

    const CViewImport::COptions& m_options;
    CString m_strBase;
    std::string m_strBaseKey;
    CViewImport::CResult& m_result;
};

// Each item of the view that rows go below, with its way down, held as a new item holds its
// parent: another client's rename, move or deletion of one either waits for the import's commit
// (and takes the new rows along) or came first and refuses the import. Each is held once; the
// parents the file makes need no hold, they hang on one of these.
void HoldParents(CViewWriteTransaction& transaction, const CString& strView,
                 const std::vector<CPlanned>& planned)
{
    std::vector<CString> places;
    std::unordered_set<std::string> seen;
    for (const CPlanned& item : planned)
        if (item.bParentInView && seen.insert(item.strParentKey).second)
            places.push_back(item.row.strPathName);
    if (places.empty())
        return;
    CString strGone;
    const CViewWriteTransaction::EHold hold = transaction.HoldPlaces(strView, places, &strGone);
    if (hold == CViewWriteTransaction::HOLD_GONE)
        throw CAdminError{CString("位置 ") + strGone +
                          " 在此期间已不存在 (另一客户端改名, 移动或删除了它); 什么也没有写入"};
    if (hold != CViewWriteTransaction::HOLD_OK)
        throw CAdminError{CString("不能锁定这些行的位置, 什么也没有写入: ") + transaction.GetError()};
}

// New numbers for the rows that need one, as the editor makes them: the server date and the
// smallest free sequence numbers of that day, folders due for removal counted as taken.
void GiveNumbers(CQVDBConnect* pDBConnect, std::vector<CPlanned>& planned)
{
    const size_t nWanted = static_cast<size_t>(std::count_if(
        planned.begin(), planned.end(), [](const CPlanned& item) { return item.bNeedsNumber; }));
    if (nWanted == 0)
        return;
    const CString strPrefix = pDBConnect->FetchServerDate(0);
    if (strPrefix.IsEmpty())
        throw CAdminError{CString("不能读取服务器日期以生成编号: ") + pDBConnect->GetLastError()};
    std::vector<int> taken;
    CBulkReader reader(pDBConnect->GetPtrPDM());
    reader.Open(CViewStatements::SelectUpCodesWithPrefix(strPrefix));
    while (reader.Next())
        taken.push_back(CItemRules::SequenceOf(reader.GetText(0), strPrefix.GetLength()));
    reader.Close();
    for (const CPlanned& item : planned)
        if (!item.bNeedsNumber && item.row.strUpCode.GetLength() >= strPrefix.GetLength() &&
            item.row.strUpCode.Left(strPrefix.GetLength()).CompareNoCase(strPrefix) == 0)
            taken.push_back(CItemRules::SequenceOf(item.row.strUpCode, strPrefix.GetLength()));
    const std::vector<int> free = CItemRules::FreeSequences(std::move(taken), nWanted);
    size_t nNext = 0;
    for (CPlanned& item : planned)
        if (item.bNeedsNumber)
            item.row.strUpCode = strPrefix + CItemRules::FormatSequence(free[nNext++]);
}
} // namespace

CViewImport::CResult CViewImport::Import(CQVDBConnect* pDBConnect, const COptions& options, FILE* pProgress)
{
    if (CViewSheet::FormatOf(options.strFile) == CViewSheet::Unknown)
        throw CAdminError{CString("import-view: 文件名必须以 .csv 或 .xlsx 结尾: ") + options.strFile};
    const _ConnectionPtr pConnection = pDBConnect->GetPtrPDM();
    CViewSheet::RequireView(pConnection, options.strView);
    const std::vector<CTableRow> rows = ReadFile(options.strFile);
    CResult result;
    if (rows.empty())
    {
        result.problems.push_back({1, "文件是空的: 没有标题行, 没有视图项"});
        return result;
    }
    const CString strHeads = CViewSheet::CheckHeads(rows[0].cells);
    if (!strHeads.IsEmpty())
    {
        result.problems.push_back({rows[0].nLine, strHeads});
        return result;
    }

    // Checked and written under one hold: nobody renames or deletes the place in between.
    CViewWriteTransaction transaction(pDBConnect);
    if (!transaction.Begin())
        throw CAdminError{CString("不能开始事务: ") + transaction.GetError()};
    CString strBase;
    std::string strBaseKey = Fold(options.strView);
    if (!options.strUnder.IsEmpty())
    {
        const CViewSheet::CPlace under = CViewSheet::FindItem(pConnection, options.strView, options.strUnder);
        if (!IsHandMade(under.strCreateWay))
            throw CAdminError{CString("--under ") + options.strUnder + " 关联零件: 其下不能有视图项"};
        strBase = under.ChildPrefix(options.strView);
        strBaseKey = Fold(strBase);
    }
    const CViewWriteTransaction::EHold hold =
        transaction.HoldPlace(options.strView, strBase.IsEmpty() ? options.strView : strBase);
    if (hold != CViewWriteTransaction::HOLD_OK)
        throw CAdminError{hold == CViewWriteTransaction::HOLD_GONE
                              ? CString("位置 ") + options.strUnder + " 在此期间已不存在; 什么也没有写入"
                              : CString("不能锁定位置, 什么也没有写入: ") + transaction.GetError()};

    const CViewState state = ReadViewState(pConnection, options.strView);
    const std::unordered_set<std::string> parts = ReadParts(pConnection);
    const bool bAnyNumber = std::any_of(rows.begin() + 1, rows.end(),
                                        [](const CTableRow& row) {
                                            return row.cells.size() > CViewSheet::ColNumber &&
                                                   !row.cells[CViewSheet::ColNumber].IsEmpty();
                                        });
    std::unordered_set<std::string> numbersInUse;
    if (bAnyNumber)
        numbersInUse = ReadNumbersInUse(pConnection);
    CChecker checker(options, strBase, strBaseKey, result);
    std::vector<CPlanned> planned =
        checker.Plan(rows, state, parts, bAnyNumber ? &numbersInUse : nullptr, pProgress);
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const CProblem& a, const CProblem& b) { return a.nLine < b.nLine; });
    result.nItems = static_cast<long>(planned.size());
    if (!result.problems.empty() || options.bDryRun)
        return result; // the transaction rolls back: nothing was written
    HoldParents(transaction, options.strView, planned);
    result.nNumbersMade = static_cast<long>(std::count_if(
        planned.begin(), planned.end(), [](const CPlanned& item) { return item.bNeedsNumber; }));
    // The numbers are not held as a new item holds its one (HoldNumber): on PostgreSQL that is an
    // advisory lock each, and the server's lock table holds a few thousand for all its sessions
    // together, so a large import would fail on it and starve other clients meanwhile. A number
    // borne meanwhile fails the insert on its key, and nothing is written.
    GiveNumbers(pDBConnect, planned);

    size_t nAt = 0;
    const long nAll = static_cast<long>(planned.size());
    try
    {
        CBatchInsert::Run(pConnection, CViewStatements::InsertItem(CViewItemRow()).strText,
                          [&](std::vector<CString>& values)
                          {
                              if (nAt >= planned.size())
                                  return false;
                              values = CViewStatements::InsertItem(planned[nAt++].row).values;
                              Report(pProgress, "已写入", static_cast<long>(nAt), nAll);
                              return true;
                          });
    }
    catch (const _com_error& e)
    {
        // Another client may have taken a name or number since the check.
        throw CAdminError{CString("导入已回滚, 什么也没有写入: ") + e.Description()};
    }
    // Open views read the view again rather than thousands of records.
    if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_RELOAD, options.strView, CString(),
                                  CString()) ||
        !transaction.Commit())
        throw CAdminError{CString("导入已回滚, 什么也没有写入: ") + transaction.GetError()};
    result.bWritten = true;
    return result;
}

int CViewImport::Run(CQVDBConnect* pDBConnect, const COptions& options)
{
    const CResult result = Import(pDBConnect, options, stderr);
    // The problems quote the file's cells and the view's names.
    const std::string strFile = TerminalText(options.strFile);
    // A screenful, on the stream the summary goes to; a file imported twice would give a line per row.
    const size_t kShown = 20;
    for (size_t i = 0; i < result.problems.size() && i < kShown; ++i)
        std::fprintf(stderr, "%s:%ld: %s\n", strFile.c_str(), result.problems[i].nLine,
                     TerminalText(result.problems[i].strText).c_str());
    if (result.problems.size() > kShown)
        std::fprintf(stderr, "%s\n",
                     CString::Formatted("另有 %zu 个问题未列出; 改正上面的问题后再运行, 会列出其余的",
                                        result.problems.size() - kShown)
                         .ToUtf8()
                         .c_str());
    if (!result.problems.empty())
    {
        std::fprintf(stderr, "qvpdm-admin: %s\n",
                     TerminalText(CString::Formatted("%zu 个问题, 在 ", result.problems.size()) +
                                  options.strFile + " 中; 什么也没有写入")
                         .c_str());
        return 1;
    }
    const CString strPlace = CString("视图 ") + options.strView +
                             (options.strUnder.IsEmpty() ? CString() : " 的 " + options.strUnder + " 之下");
    if (!result.bWritten)
    {
        std::printf("%s\n",
                    TerminalText(options.strFile +
                                 CString::Formatted(" 没有问题: %ld 个视图项 (%ld 个关联零件) 将写入 ",
                                                    result.nItems, result.nParts) +
                                 strPlace + "; 什么也没有写入 (--dry-run)")
                        .c_str());
        return 0;
    }
    std::printf("%s\n", TerminalText(
                            strPlace + CString(": 从 ") + options.strFile +
                            CString::Formatted(" 导入了 %ld 个视图项 (%ld 个关联零件), 其中 %ld 个得到新编号",
                                               result.nItems, result.nParts, result.nNumbersMade))
                            .c_str());
    return 0;
}