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
const char kSep = '\x01'; // joins a parent's key and a label; no text holds it

std::string Fold(const CString& strText)
{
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
    return gbk::Find(strText.View(), "\\") >= 0;
}

void Report(FILE* pProgress, const char* pszWhat, long nDone, long nAll)
{
    if (pProgress && nAll >= 10000 && (nDone % (nAll / 10) == 0 || nDone == nAll))
        std::fprintf(pProgress, "%s %ld of %ld rows\n", pszWhat, nDone, nAll);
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
        throw CAdminError{strFile + ": " + e.strText + "; nothing was written"};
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
        const std::string strParent = CViewPaths::IsTopLevelPath(strView, strPath) ? strRoot : Fold(strPath);
        state.siblings.insert(strParent + kSep + Fold(strCode));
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
                Problem(source.nLine, CString::Formatted("%zu columns, not %d", source.cells.size(),
                                                         static_cast<int>(CViewSheet::ColumnCount)));
                continue;
            }
            CPlanned item{source.nLine, RowOf(source), {}, false};
            for (size_t c : source.formulaCells)
                Problem(source.nLine, CString::Formatted("column %zu starts with '=': a formula; only "
                                                         "values are imported",
                                                         c + 1));
            const CString& strPath = source.cells[CViewSheet::ColPath];
            std::vector<CString> labels;
            item.bPathFine = false;
            if (!CViewSheet::SplitPath(strPath, labels))
                Problem(source.nLine,
                        "path " + strPath + " does not end in a backslash (each label is closed by one)");
            else if (std::any_of(labels.begin(), labels.end(), IsBlank))
                Problem(source.nLine, "path " + strPath + " holds an empty label");
            else
                item.bPathFine = true;
            CheckLabel(item);
            CheckWay(item, parts);
            CheckNumber(item, pNumbersInUse, fileNumbers);
            item.strParentKey = strPath.IsEmpty() ? m_strBaseKey : Fold(m_strBase + strPath);
            const std::string strSibling = item.strParentKey + kSep + Fold(item.row.strCode);
            if (const auto it = fileSiblings.find(strSibling); it != fileSiblings.end())
                Problem(item.nLine,
                        CString::Formatted("the same name as line %ld below the same parent (letter "
                                           "case ignored): ",
                                           it->second) +
                            item.row.strCode);
            else if (state.siblings.count(strSibling))
                Problem(item.nLine, "the view has an item " + item.row.strCode + " at this place already");
            fileSiblings.emplace(strSibling, item.nLine);
            fileParents.emplace(Fold(m_strBase + strPath + item.row.strCode + "\\"),
                                std::make_pair(item.nLine, item.row.strCreateWay));
            planned.push_back(std::move(item));
            Report(pProgress, "checked", static_cast<long>(i), static_cast<long>(rows.size() - 1));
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
                    Problem(item.nLine,
                            CString::Formatted("its parent (line %ld) is bound to a part and cannot "
                                               "have items below it",
                                               it->second.first));
            }
            else if (const auto in = state.parents.find(item.strParentKey); in != state.parents.end())
            {
                item.bParentInView = true;
                if (!IsHandMade(in->second))
                    Problem(item.nLine,
                            "its parent " + strPath + " is bound to a part and cannot have items below it");
            }
            else
                Problem(item.nLine, "its parent " + strPath + " is neither in the file nor in the view");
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
            Problem(item.nLine, "the name is empty or only spaces");
        else if (HasBackslash(item.row.strCode))
            Problem(item.nLine,
                    "the name " + item.row.strCode + " holds a backslash, which closes each label of a path");
    }

    void CheckWay(CPlanned& item, const std::unordered_set<std::string>& parts)
    {
        CString& strWay = item.row.strCreateWay;
        strWay.Trim().MakeUpper();
        if (strWay.IsEmpty())
            strWay = item.row.strPartCode.IsEmpty() ? CItemRules::ByHandWay() : CItemRules::PartBoundWay();
        if (!CItemRules::IsByHand(strWay) && !CItemRules::IsPartBound(strWay))
        {
            Problem(item.nLine, "create way " + strWay + " is neither H (by hand) nor A (bound to a part)");
            return;
        }
        if (CItemRules::IsByHand(strWay))
            return;
        ++m_result.nParts;
        const std::string strPart = Fold(item.row.strPartCode);
        if (item.row.strPartCode.IsEmpty())
            Problem(item.nLine, "bound to a part (A) but no part code is given");
        else if (!parts.count(strPart))
            Problem(item.nLine, "no part has the code " + item.row.strPartCode);
        else if (!item.row.strProductDwgCode.IsEmpty() &&
                 !parts.count(strPart + kSep + Fold(item.row.strProductDwgCode)))
            Problem(item.nLine,
                    "part " + item.row.strPartCode + " has no product code " + item.row.strProductDwgCode);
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
                    "number " + strNumber +
                        " cannot name a folder (\"/\", \"\\\", \".\", \"..\", a control character or blank)");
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
        throw CAdminError{
            CString("the place ") + strGone +
            " went meanwhile (another client renamed, moved or deleted it); nothing was written"};
    if (hold != CViewWriteTransaction::HOLD_OK)
        throw CAdminError{CString("cannot hold the places of the rows: ") + transaction.GetError() +
                          "; nothing was written"};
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
        throw CAdminError{CString("cannot read the server date for the item numbers: ") +
                          pDBConnect->GetLastError()};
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
        throw CAdminError{CString("import-view: FILE must end in .csv or .xlsx: ") + options.strFile};
    const _ConnectionPtr pConnection = pDBConnect->GetPtrPDM();
    CViewSheet::RequireView(pConnection, options.strView);
    const std::vector<CTableRow> rows = ReadFile(options.strFile);
    CResult result;
    if (rows.empty())
    {
        result.problems.push_back({1, "the file is empty: no heading, no items"});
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
        throw CAdminError{CString("cannot start the transaction: ") + transaction.GetError()};
    CString strBase;
    std::string strBaseKey = Fold(options.strView);
    if (!options.strUnder.IsEmpty())
    {
        const CViewSheet::CPlace under = CViewSheet::FindItem(pConnection, options.strView, options.strUnder);
        if (!IsHandMade(under.strCreateWay))
            throw CAdminError{CString("--under ") + options.strUnder +
                              " is bound to a part: nothing can go below it"};
        strBase = under.ChildPrefix(options.strView);
        strBaseKey = Fold(strBase);
    }
    const CViewWriteTransaction::EHold hold =
        transaction.HoldPlace(options.strView, strBase.IsEmpty() ? options.strView : strBase);
    if (hold != CViewWriteTransaction::HOLD_OK)
        throw CAdminError{hold == CViewWriteTransaction::HOLD_GONE
                              ? CString("the place ") + options.strUnder +
                                    " went meanwhile; nothing was written"
                              : CString("cannot hold the place: ") + transaction.GetError()};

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
                              Report(pProgress, "written", static_cast<long>(nAt), nAll);
                              return true;
                          });
    }
    catch (const _com_error& e)
    {
        // Another client may have taken a name or number since the check.
        throw CAdminError{CString("the import was rolled back, nothing was written: ") + e.Description()};
    }
    // Open views read the view again rather than thousands of records.
    if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_RELOAD, options.strView, CString(),
                                  CString()) ||
        !transaction.Commit())
        throw CAdminError{CString("the import was rolled back: ") + transaction.GetError()};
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
        std::fprintf(stderr, "qvpdm-admin: %zu problem(s) in %s; nothing was written\n",
                     result.problems.size(), strFile.c_str());
        return 1;
    }
    const std::string strPlace = TerminalText(
        options.strView + (options.strUnder.IsEmpty() ? CString() : " below " + options.strUnder));
    if (!result.bWritten)
    {
        std::printf("%s is clean: %ld items (%ld bound to parts) would go to view %s; nothing was written "
                    "(--dry-run)\n",
                    strFile.c_str(), result.nItems, result.nParts, strPlace.c_str());
        return 0;
    }
    std::printf("View %s: %ld items imported from %s (%ld bound to parts), %ld of them with a new number\n",
                strPlace.c_str(), result.nItems, strFile.c_str(), result.nParts, result.nNumbersMade);
    return 0;
}
