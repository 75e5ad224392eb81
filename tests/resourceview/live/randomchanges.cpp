#include "randomchanges.h"

#include "platform/automation.h"
#include "platform/treectrl.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "testsupport/treeclick.h"

#include <algorithm>

namespace
{
// Entries of an item's menu.
constexpr UINT kItemModify = 5;
constexpr UINT kItemDocuments = 6;
} // namespace

CRandomChanges::CRandomChanges(CTestInstallation& inst, const CString& strView, unsigned nSeed)
    : m_inst(inst), m_strView(strView), m_random(nSeed), m_busyRandom(nSeed + 1000003u)
{
}

bool CRandomChanges::Build()
{
    try
    {
        _ConnectionPtr pConnection = m_inst.Connection();
        std::vector<CRow> made;
        for (int i = 0; i < 12; ++i)
        {
            CRow row{m_strView, CString::Formatted("T%d", i), "H"};
            if (i >= 3)
            {
                const CRow& parent = made[m_random() % made.size()];
                row.strPath = ChildPrefix(parent);
            }
            pConnection->Execute(
                {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, ProductDwgCode, "
                 "CreateWay) VALUES (?, ?, ?, ?, ?, 'H')",
                 {m_strView, row.strPath, CString::Formatted("RB%02d", i), row.strCode,
                  CString::Formatted("P%d", i)}});
            made.push_back(row);
        }
    }
    catch (const _com_error& e)
    {
        m_strError = e.Description().ToUtf8();
        return false;
    }
    return true;
}

std::vector<CRandomChanges::CRow> CRandomChanges::ReadRows()
{
    std::vector<CRow> rows;
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(
        {"SELECT PathName, Code, CreateWay FROM QvresAll_View WHERE ViewName = ? ORDER BY PathName, Code",
         {m_strView}},
        m_inst.Connection());
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        rows.push_back({pRecordset->GetText(0), pRecordset->GetText(1), pRecordset->GetText(2)});
    pRecordset->Close();
    return rows;
}

CString CRandomChanges::ChildPrefix(const CRow& row) const
{
    return CViewPaths::ChildPrefix(m_strView, row.strPath, row.strCode);
}

bool CRandomChanges::Under(const CRow& row, const CRow& top) const
{
    const CString strPrefix = ChildPrefix(top);
    return CString(row.strPath)
               .MakeLower()
               .ToStdString()
               .rfind(CString(strPrefix).MakeLower().ToStdString(), 0) == 0;
}

void CRandomChanges::Record(const char* pszKind, const CString& strPath, const CString& strCode,
                            const CString& strNewPath, const CString& strNewCode)
{
    _ConnectionPtr pConnection = m_inst.Connection();
    CString strValues[4];
    if (!strNewCode.IsEmpty())
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(
            {"SELECT UpCode, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View WHERE ViewName = ? "
             "AND PathName = ? AND Code = ?",
             {m_strView, strNewPath, strNewCode}},
            pConnection);
        for (int i = 0; i < 4 && !pRecordset->IsEOF(); ++i)
            strValues[i] = pRecordset->GetText(i);
        pRecordset->Close();
    }
    pConnection->Execute(
        {"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, NewPathName, NewCode, Client, "
         "WrittenAt, UpCode, ProductDwgCode, PartCode, CreateWay) VALUES (?, ?, ?, ?, ?, ?, "
         "'random', '2099-01-01 00:00:00', ?, ?, ?, ?)",
         {m_strView, pszKind, strPath, strCode, strNewPath, strNewCode, strValues[0], strValues[1],
          strValues[2], strValues[3]}});
    if (m_inst.Db() == CTestDb::Postgres)
        pConnection->Execute(CSqlStatement("SELECT pg_notify('qvpdm_changes', '')"));
}

// One change on the rows as they are now.
void CRandomChanges::Write(const std::vector<CRow>& rows)
{
    _ConnectionPtr pConnection = m_inst.Connection();
    const CAdoDriver driver = m_inst.Db() == CTestDb::Sqlite ? CAdoDriver::Sqlite : CAdoDriver::Postgres;
    // A hand-made place (or the top) for a new or a moved item.
    std::vector<CRow> places{{CString(), CString(), "H"}};
    for (const CRow& row : rows)
        if (row.strWay == "H" || row.strWay.IsEmpty())
            places.push_back(row);
    const auto placePath = [this](const CRow& place)
    { return place.strCode.IsEmpty() ? m_strView : ChildPrefix(place); };
    const int nKind = rows.empty() ? 0 : static_cast<int>(m_random() % 10);
    const CRow item = rows.empty() ? CRow{} : rows[m_random() % rows.size()];
    const CString strLabel = CString::Formatted("N%d", ++m_nLabel);
    if (nKind <= 2) // new
    {
        const CRow& place = places[m_random() % places.size()];
        static const char* const kWays[] = {"H", "H", "H", "A", "M"};
        const CString strPath = placePath(place);
        pConnection->Execute(
            {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, "
             "CreateWay) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {m_strView, strPath, CString::Formatted("RN%06d", m_nLabel), strLabel,
              CString::Formatted("P%d", m_nLabel), CString::Formatted("Q%d", m_nLabel),
              kWays[m_random() % 5]}});
        Record("new", strPath, strLabel, strPath, strLabel);
    }
    else if (nKind <= 4) // rename, with new page values
    {
        pConnection->Execute(
            {"UPDATE QvresAll_View SET Code = ?, ProductDwgCode = ? WHERE ViewName = ? AND "
             "PathName = ? AND Code = ?",
             {strLabel, CString::Formatted("P%d", m_nLabel), m_strView, item.strPath, item.strCode}});
        pConnection->Execute(CViewStatements::UpdateSubTreePaths(
            m_strView, ChildPrefix(item), CViewPaths::ChildPrefix(m_strView, item.strPath, strLabel),
            driver));
        Record("modify", item.strPath, item.strCode, item.strPath, strLabel);
    }
    else if (nKind <= 6) // move
    {
        std::vector<CRow> targets;
        for (const CRow& place : places)
            if (placePath(place).CompareNoCase(item.strPath) != 0 &&
                (place.strCode.IsEmpty() ||
                 (!Under(place, item) &&
                  !(place.strPath == item.strPath && place.strCode.CompareNoCase(item.strCode) == 0))))
                targets.push_back(place);
        if (targets.empty())
            return;
        const CString strNewPath = placePath(targets[m_random() % targets.size()]);
        for (const CRow& row : rows)
            if (row.strPath.CompareNoCase(strNewPath) == 0 && row.strCode.CompareNoCase(item.strCode) == 0)
                return; // that label is there already
        pConnection->Execute(
            CViewStatements::UpdateItemPath(m_strView, item.strPath, item.strCode, strNewPath));
        pConnection->Execute(CViewStatements::UpdateSubTreePaths(
            m_strView, ChildPrefix(item), CViewPaths::ChildPrefix(m_strView, strNewPath, item.strCode),
            driver));
        Record("move", item.strPath, item.strCode, strNewPath, item.strCode);
    }
    else if (nKind <= 8) // delete with the sub-tree
    {
        pConnection->Execute(CViewStatements::DeleteItem(m_strView, item.strPath, item.strCode));
        pConnection->Execute(CViewStatements::DeleteSubTree(m_strView, ChildPrefix(item)));
        Record("delete", item.strPath, item.strCode, CString(), CString());
    }
    else
        Record("documents", item.strPath, item.strCode, item.strPath, item.strCode);
    ++m_nChanges;
}

bool CRandomChanges::Batch()
{
    try
    {
        const int nChanges = 1 + static_cast<int>(m_random() % 6);
        for (int i = 0; i < nChanges; ++i)
        {
            const std::vector<CRow> rows = ReadRows();
            _ConnectionPtr pConnection = m_inst.Connection();
            pConnection->BeginTrans();
            try
            {
                Write(rows);
                pConnection->CommitTrans();
            }
            catch (...)
            {
                pConnection->RollbackTrans();
                throw;
            }
        }
    }
    catch (const _com_error& e)
    {
        m_strError = e.Description().ToUtf8();
        return false;
    }
    return true;
}

CRandomChanges::CBusy CRandomChanges::Busy(CTreeCtrl& tree)
{
    if (m_busyRandom() % 3 != 0)
        return {};
    std::vector<HTREEITEM> items;
    std::vector<HTREEITEM> pending;
    for (HTREEITEM h = tree.GetChildItem(tree.GetRootItem()); h; h = tree.GetNextSiblingItem(h))
        pending.push_back(h);
    while (!pending.empty())
    {
        const HTREEITEM hItem = pending.back();
        pending.pop_back();
        items.push_back(hItem);
        for (HTREEITEM h = tree.GetChildItem(hItem); h; h = tree.GetNextSiblingItem(h))
            pending.push_back(h);
    }
    if (items.empty())
        return {};
    CBusy busy;
    busy.hItem = items[m_busyRandom() % items.size()];
    // Only a hand-made item has the editor in its menu.
    busy.nEntry = tree.GetItemData(busy.hItem) == 0 && m_busyRandom() % 2 == 0 ? kItemModify : kItemDocuments;
    return busy;
}

bool CRandomChanges::WhileBusy(CTreeCtrl& tree, const CBusy& busy, const std::function<void()>& fn)
{
    bool bOpened = false;
    CAutomation::ChooseNextMenuItem(busy.nEntry);
    CAutomation::ScriptNextDialog(0, CDialogScript()
                                         .Call(
                                             [&](CDialog*)
                                             {
                                                 bOpened = true;
                                                 fn();
                                             })
                                         .Press(IDCANCEL));
    RightClickTreeItem(tree, busy.hItem);
    return bOpened;
}

std::vector<std::string> CRandomChanges::Shape(CTreeCtrl& tree)
{
    return Shape(tree, tree.GetRootItem());
}

std::vector<std::string> CRandomChanges::Shape(CTreeCtrl& tree, HTREEITEM hRoot)
{
    std::vector<std::string> shape;
    std::vector<std::pair<HTREEITEM, std::string>> pending;
    for (HTREEITEM h = tree.GetChildItem(hRoot); h; h = tree.GetNextSiblingItem(h))
        pending.emplace_back(h, std::string());
    while (!pending.empty())
    {
        const auto [hItem, strAbove] = pending.back();
        pending.pop_back();
        int nImage = 0;
        int nSelected = 0;
        tree.GetItemImage(hItem, nImage, nSelected);
        const std::string strPath = strAbove + "/" + tree.GetItemText(hItem).ToUtf8();
        shape.push_back(strPath + " image " + std::to_string(nImage) + " data " +
                        std::to_string(static_cast<long long>(tree.GetItemData(hItem))));
        for (HTREEITEM h = tree.GetChildItem(hItem); h; h = tree.GetNextSiblingItem(h))
            pending.emplace_back(h, strPath);
    }
    std::sort(shape.begin(), shape.end());
    return shape;
}
