#include "admin/viewexport.h"

#include "admin/admincommands.h"
#include "admin/csvtable.h"
#include "admin/terminaltext.h"
#include "storage/transferstatements.h"
#include "storage/itemrules.h"
#include "admin/viewsheet.h"
#include "admin/xlsxtable.h"
#include "platform/bulkreader.h"
#include "storage/viewpaths.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace
{
struct CItem
{
    // Filled by position in the SELECT, not by sheet column; the write loop in Export maps one to
    // the other.
    CString cells[CViewSheet::ColumnCount]; // the stored PathName in ColPath until written
};

// The case-folded key of a PathName: the tree puts runs that differ only in letter case together.
std::string Key(const CString& strPath)
{
    CString strKey = strPath;
    return strKey.MakeLower().ToStdString();
}

// The names in it may come from the database or the command line.
void PrintLine(const CString& strLine)
{
    std::printf("%s\n", TerminalText(strLine).c_str());
}

void Report(FILE* pProgress, const char* pszWhat, long nDone, long nAll)
{
    if (pProgress && nAll >= 100000 && (nDone % (nAll / 10) == 0 || nDone == nAll))
        std::fprintf(pProgress, "%s\n",
                     CString::Formatted("%s: %ld / %ld 行", pszWhat, nDone, nAll).ToUtf8().c_str());
}
} // namespace

CViewExport::CResult CViewExport::Export(const _ConnectionPtr& pConnection, const CString& strView,
                                         const CString& strUnder, const CString& strFile, FILE* pProgress)
{
    const CViewSheet::EFormat format = CViewSheet::FormatOf(strFile);
    if (format == CViewSheet::Unknown)
        throw CAdminError{CString("export-view: 文件名必须以 .csv 或 .xlsx 结尾: ") + strFile};
    CViewSheet::RequireView(pConnection, strView);
    CViewSheet::CPlace under;
    if (!strUnder.IsEmpty())
        under = CViewSheet::FindItem(pConnection, strView, strUnder);

    // All rows once, then the tree walked in memory: one read whatever the depth.
    std::vector<CItem> items;
    std::unordered_map<std::string, std::vector<long>> children; // parent's child prefix -> rows
    const std::string strRootKey = Key(strView);
    CBulkReader reader(pConnection);
    reader.Open(CTransferStatements::SelectExportRows(strView, pConnection->GetDriver()));
    std::string strLastKey;
    std::vector<long>* pSiblings = nullptr;
    while (reader.Next())
    {
        CItem item;
        for (int i = 0; i < CViewSheet::ColumnCount; ++i)
            item.cells[i] = reader.GetText(i);
        // Stored column order: PathName, Code, UpCode, CreateWay, PartCode, ProductDwgCode, ...
        std::string strKey =
            CViewPaths::IsTopLevelPath(strView, item.cells[0]) ? strRootKey : Key(item.cells[0]);
        if (!pSiblings || strKey != strLastKey)
        {
            pSiblings = &children[strKey];
            strLastKey = std::move(strKey);
        }
        pSiblings->push_back(static_cast<long>(items.size()));
        items.push_back(std::move(item));
    }
    reader.Close();

    std::vector<long> order; // rows to write, depth first
    order.reserve(items.size());
    std::vector<std::pair<const std::vector<long>*, size_t>> stack;
    auto descend = [&](const CString& strPrefix)
    {
        const auto it = children.find(strPrefix.IsEmpty() ? strRootKey : Key(strPrefix));
        if (it != children.end())
            stack.emplace_back(&it->second, 0);
    };
    long nTop = -1;
    if (strUnder.IsEmpty())
        descend(CString());
    else
    {
        // The item itself first: the file holds its sub-tree with it as the top.
        const std::string strKey =
            CViewPaths::IsTopLevelPath(strView, under.strPathName) ? strRootKey : Key(under.strPathName);
        for (long nRow : children[strKey])
            if (items[static_cast<size_t>(nRow)].cells[1].CompareNoCase(under.strCode) == 0)
                nTop = nRow;
        if (nTop < 0)
            throw CAdminError{CString("视图 ") + strView + " 中没有视图项 " + strUnder};
        order.push_back(nTop);
        // As the tree shows it: only a hand-made item (or one of no way at all) has sub-items.
        if (CItemRules::IsByHand(under.strCreateWay))
            descend(under.ChildPrefix(strView));
    }
    while (!stack.empty())
    {
        auto& [pRows, nNext] = stack.back();
        if (nNext >= pRows->size())
        {
            stack.pop_back();
            continue;
        }
        const long nRow = (*pRows)[nNext++];
        order.push_back(nRow);
        const CItem& item = items[static_cast<size_t>(nRow)];
        const CString& strWay = item.cells[3];
        if (CItemRules::IsByHand(strWay))
            descend(CViewPaths::ChildPrefix(strView, item.cells[0], item.cells[1]));
    }

    // The path column counts from the exported item's parent.
    const CString strBase = strUnder.IsEmpty() || CViewPaths::IsTopLevelPath(strView, under.strPathName)
                                ? CString()
                                : under.strPathName;
    CResult result;
    if (strUnder.IsEmpty())
        result.nLeftOut = static_cast<long>(items.size() - order.size());
    std::unique_ptr<CCsvTable> pCsv;
    std::unique_ptr<CXlsxTable> pXlsx;
    try
    {
        if (format == CViewSheet::Csv)
            pCsv = std::make_unique<CCsvTable>(strFile);
        else
            // Wide enough for a path of a few levels and a label, in characters.
            pXlsx = std::make_unique<CXlsxTable>(
                strFile, strView, std::vector<double>{36, 24, 16, 10, 16, 16, 30, 14, 14, 14, 14});
        auto add = [&](const std::vector<CString>& cells)
        {
            if (pCsv)
                pCsv->AddRow(cells);
            else
                pXlsx->AddRow(cells);
        };
        add(CViewSheet::Heads());
        const long nHeadGuards = pCsv ? pCsv->GuardedCells() : 0;
        std::vector<CString> cells(CViewSheet::ColumnCount);
        const long nAll = static_cast<long>(order.size());
        for (long n = 0; n < nAll; ++n)
        {
            const CItem& item = items[static_cast<size_t>(order[static_cast<size_t>(n)])];
            const CString& strPath = item.cells[0];
            cells[CViewSheet::ColPath] =
                CViewPaths::IsTopLevelPath(strView, strPath) ? CString() : strPath.Mid(strBase.GetLength());
            cells[CViewSheet::ColLabel] = item.cells[1];
            cells[CViewSheet::ColNumber] = item.cells[2];
            cells[CViewSheet::ColCreateWay] = item.cells[3];
            cells[CViewSheet::ColPartCode] = item.cells[4];
            cells[CViewSheet::ColProductCode] = item.cells[5];
            cells[CViewSheet::ColRemark] = item.cells[6];
            for (int i = 0; i < 4; ++i)
                cells[CViewSheet::ColOther1 + i] = item.cells[7 + i];
            add(cells);
            Report(pProgress, "已写入", n + 1, nAll);
        }
        result.nRows = nAll;
        if (pCsv)
        {
            result.nGuarded = pCsv->GuardedCells() - nHeadGuards;
            pCsv->Close();
        }
        else
            pXlsx->Close();
    }
    catch (const CTableFileError& e)
    {
        throw CAdminError{e.strText};
    }
    return result;
}

int CViewExport::Run(const _ConnectionPtr& pConnection, const CString& strView, const CString& strUnder,
                     const CString& strFile)
{
    const CResult result = Export(pConnection, strView, strUnder, strFile, stderr);
    const CString strPlace = strUnder.IsEmpty() ? strView : strView + " 的 " + strUnder + " 之下";
    PrintLine(CString("视图 ") + strPlace + CString::Formatted(" 的 %ld 个视图项已写入 ", result.nRows) +
              strFile);
    if (result.nLeftOut > 0)
        PrintLine(CString::Formatted("%ld 行不在视图的任何视图项之下, 未写入 (qvpdm-admin check 列出它们)",
                                     result.nLeftOut));
    if (result.nGuarded > 0)
        PrintLine(CString::Formatted("%ld 个单元格以 = + - @, 制表符, 回车或撇号开头: 写入时前面加了撇号, "
                                     "电子表格程序便把它们当作文本; import-view 读入时再去掉",
                                     result.nGuarded));
    return 0;
}
