// Another client changing one view at random, as the system's writers do: the rows and, in the
// same transaction, their change record with the item's values (PostgreSQL: with the
// notification). A batch is a few changes, each committed on its own, that an open view reads
// together: new items (hand-made, bound to a part or of another way), renames and moves of items
// with their sub-trees, deletions, document changes; a parent and its child often both. Some
// batches come while the view is busy with a dialog of one of its items.
#pragma once

#include "testsupport/testinstallation.h"

#include "platform/windef.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

class CRandomChanges
{
public:
    CRandomChanges(CTestInstallation& inst, const CString& strView, unsigned nSeed);
    // Top-level items and a few levels below them, all hand-made.
    bool Build();
    // One batch of 1 to 6 changes; false when a statement failed (Error says why).
    bool Batch();
    int Changes() const { return m_nChanges; }
    const std::string& Error() const { return m_strError; }

    // The dialog the view is busy with while the next batch comes: about one batch in three, the
    // editor of a hand-made item or the documents of any item of the tree; no item: not busy. Drawn
    // apart from the changes, so that a seed's changes are the same whether a dialog opens or not.
    struct CBusy
    {
        HTREEITEM hItem = nullptr;
        UINT nEntry = 0; // of the item's menu
    };
    CBusy Busy(class CTreeCtrl& tree);
    // Opens the dialog from the item's menu as its user does, runs fn while it is open, and closes it
    // with 取消; false when it did not open.
    static bool WhileBusy(class CTreeCtrl& tree, const CBusy& busy, const std::function<void()>& fn);

    // What a view shows, in an order of its own: per item its labels from the root, its image and
    // its data, sorted, so that two trees compare whatever the order of siblings.
    static std::vector<std::string> Shape(class CTreeCtrl& tree);
    // The same below hRoot.
    static std::vector<std::string> Shape(class CTreeCtrl& tree, HTREEITEM hRoot);

private:
    struct CRow
    {
        CString strPath, strCode, strWay;
    };
    std::vector<CRow> ReadRows();
    CString ChildPrefix(const CRow& row) const;
    bool Under(const CRow& row, const CRow& top) const;
    void Record(const char* pszKind, const CString& strPath, const CString& strCode,
                const CString& strNewPath, const CString& strNewCode);
    void Write(const std::vector<CRow>& rows);

    CTestInstallation& m_inst;
    CString m_strView;
    std::mt19937 m_random;
    std::mt19937 m_busyRandom;
    int m_nLabel = 0;
    int m_nChanges = 0;
    std::string m_strError;
};
