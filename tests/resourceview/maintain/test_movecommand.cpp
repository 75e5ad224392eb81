// Moving an item under another parent, by a drag on the real tree widget or by Ctrl+X and Ctrl+V:
// the rows below it move with it (those the tree does not show included), one log entry; what is
// refused changes nothing and says why.
#include "maintainfixture.h"

#include "testsupport/treeclick.h"

#include <QKeyEvent>

namespace
{
enum class EVia
{
    Drag,
    Keys
};

struct CMoveCase
{
    const char* pszName;
    std::vector<const char*> item;   // labels below the root
    std::vector<const char*> target; // labels below the root; empty: the root
    EVia via;
    const char* pszRefusal; // part of the message, or null when the move is made
    bool bWithoutRight = false;
    // Rows (path|label) that hold afterwards when it is made.
    std::vector<std::string> moved = {};
};

class MoveCommand : public CMaintainFixture
{
protected:
    // A with a leaf L and B, B with C, C with D; P with the hand-made Q and the part item R; T
    // with a child "b" (the name clash, letter case aside).
    void AddTree()
    {
        for (const auto& [pszPath, pszCode, pszWay] : std::vector<std::tuple<const char*, const char*, const char*>>{
                 {kView, "A", "H"},
                 {"A\\", "L", "H"},
                 {"A\\", "B", "H"},
                 {"A\\B\\", "C", "H"},
                 {"A\\B\\C\\", "D", "H"},
                 {kView, "P", "H"},
                 {"P\\", "Q", "H"},
                 {"P\\", "R", "A"},
                 {kView, "T", "H"},
                 {"T\\", "b", "H"}})
            m_pInst->AddItem(kView, pszPath, pszCode, pszWay);
    }
    HTREEITEM Find(CResourceMainView* pView, const std::vector<const char*>& labels)
    {
        HTREEITEM hItem = pView->m_rootItem.GetItem();
        for (const char* pszLabel : labels)
            hItem = hItem ? FindChild(pView->m_tree, hItem, pszLabel) : nullptr;
        return hItem;
    }
};

TEST_P(MoveCommand, AnItemMovesWithItsSubTreeOrIsRefusedWithTheReason)
{
    const CMoveCase cases[] = {
        {"a leaf", {"A", "L"}, {"P"}, EVia::Drag, nullptr, false, {"P\\|L"}},
        {"a sub-tree of three levels", {"A", "B"}, {"P", "Q"}, EVia::Keys, nullptr, false,
         {"P\\Q\\|B", "P\\Q\\B\\|C", "P\\Q\\B\\C\\|D", "P\\Q\\B\\C\\|LATE"}},
        {"onto the root", {"A", "B"}, {}, EVia::Drag, nullptr, false,
         {"设计视图|B", "B\\|C", "B\\C\\|D", "B\\C\\|LATE"}},
        {"onto its own child", {"A", "B"}, {"A", "B", "C"}, EVia::Drag, "它自己或它的下级"},
        {"onto itself", {"A", "B"}, {"A", "B"}, EVia::Keys, "它自己或它的下级"},
        {"onto a part item", {"A", "L"}, {"P", "R"}, EVia::Drag, "关联零部件的视图项下不能有子视图项"},
        {"a name clash", {"A", "B"}, {"T"}, EVia::Keys, "已有同名的视图项"},
        {"without the right", {"A", "L"}, {"P"}, EVia::Drag, "没有维护该视图的权限", true},
    };
    for (const CMoveCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_pInst->Execute(CSqlStatement("DELETE FROM QvresAll_View"));
        m_pInst->Execute(CSqlStatement("DELETE FROM QvOperationLog"));
        AddTree();
        HWND hView = CreateView();
        CResourceMainView* pView = View(hView);
        ASSERT_NE(pView, nullptr);
        // A row the tree does not show, added by another client after the load.
        m_pInst->AddItem(kView, "A\\B\\C\\", "LATE");
        if (c.bWithoutRight)
            pView->m_bMaintainRight = 0;
        const HTREEITEM hItem = Find(pView, c.item);
        const HTREEITEM hTarget = Find(pView, c.target);
        ASSERT_TRUE(hItem && hTarget);
        const std::vector<std::string> before = Snapshot();
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(c.pszRefusal ? IDOK : IDYES);
        if (c.via == EVia::Drag)
            DragTreeItem(pView->m_tree, hItem, hTarget);
        else
        {
            pView->m_tree.SelectItem(hItem);
            PressTreeKey(pView->m_tree, Qt::Key_X, true);
            pView->m_tree.SelectItem(hTarget);
            PressTreeKey(pView->m_tree, Qt::Key_V, true);
        }
        const std::vector<std::string> boxes = MessageTexts();
        ASSERT_EQ(boxes.size(), 1u) << "one question or one refusal";
        if (c.pszRefusal)
        {
            EXPECT_NE(boxes[0].find(c.pszRefusal), std::string::npos) << CString(boxes[0]).ToUtf8();
            EXPECT_EQ(Snapshot(), before) << "nothing changed";
            EXPECT_TRUE(Rows("SELECT Module FROM QvOperationLog").empty());
            EXPECT_EQ(Find(pView, c.item), hItem) << "the tree keeps the item where it was";
            DeleteView(hView);
            continue;
        }
        const std::string strLabel = c.item.back();
        EXPECT_NE(boxes[0].find(std::string("移动 ") + strLabel + " "), std::string::npos) << CString(boxes[0]).ToUtf8();
        for (const std::string& strRow : c.moved)
        {
            const size_t nBar = strRow.find('|');
            EXPECT_EQ(Rows("SELECT Code FROM QvresAll_View WHERE PathName = ? AND Code = ?",
                           {CString(strRow.substr(0, nBar)), CString(strRow.substr(nBar + 1))})
                          .size(),
                      1u)
                << strRow;
        }
        std::string strOldPrefix;
        for (const char* pszLabel : c.item)
            strOldPrefix += std::string(pszLabel) + "\\";
        EXPECT_EQ(Rows("SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ? ESCAPE '!'", {CString(strOldPrefix + "%")}),
                  std::vector<std::string>{"0"})
            << "nothing stays below the old place";
        EXPECT_EQ(Rows("SELECT Module, Operation, ObjectCode, Remark FROM QvOperationLog"),
                  std::vector<std::string>{"视图管理|移动|" + strLabel + "|移动视图项"});
        std::vector<const char*> movedPath = c.target;
        movedPath.push_back(c.item.back());
        const HTREEITEM hMoved = Find(pView, movedPath);
        ASSERT_NE(hMoved, nullptr) << "the tree shows it under the target";
        EXPECT_EQ(Find(pView, c.item), nullptr) << "and no longer where it was";
        // A dragged item was selected by the press and stays so; a paste leaves the target selected.
        EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), c.via == EVia::Drag ? hMoved : Find(pView, c.target));
        int nImage = -1, nSelected = -1;
        pView->m_tree.GetItemImage(hMoved, nImage, nSelected);
        EXPECT_EQ(nImage, c.target.empty() ? TREE_IMAGE_TOP_LEVEL : TREE_IMAGE_DEEPER);
        const std::string strNewPath = c.target.empty() ? std::string(kView) : c.moved[0].substr(0, c.moved[0].find('|'));
        EXPECT_TRUE(HasRow(pView, strNewPath.c_str(), strLabel.c_str())) << "the row lists follow";
        Refresh(pView);
        EXPECT_NE(Find(pView, movedPath), nullptr) << "a reload shows the same";
        DeleteView(hView);
    }
}

// What another client changed since the tree was loaded is found under the holds, after the
// question: a sibling of that name at the target, the target gone, the item renamed.
TEST_P(MoveCommand, ChangesOfAnotherClientSinceTheLoadRefuseTheMove)
{
    struct CStale
    {
        const char* pszName;
        CSqlStatement change;
        const char* pszRefusal;
    };
    const CStale cases[] = {
        {"a sibling of that name", {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, 'Z9', 'l', 'H')", {kView, "P\\"}},
         "已有同名的视图项"},
        {"the target deleted", {"DELETE FROM QvresAll_View WHERE PathName = ? AND Code = 'P'", {kView}}, "已不存在"},
        {"the item renamed", {"UPDATE QvresAll_View SET Code = 'L2' WHERE PathName = 'A\\' AND Code = 'L'"}, "已不存在"},
    };
    for (const CStale& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_pInst->Execute(CSqlStatement("DELETE FROM QvresAll_View"));
        AddTree();
        HWND hView = CreateView();
        CResourceMainView* pView = View(hView);
        ASSERT_NE(pView, nullptr);
        ASSERT_TRUE(m_pInst->Execute(c.change));
        const std::vector<std::string> before = Snapshot();
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDYES);
        CAutomation::AnswerNextMessageBox(IDOK);
        DragTreeItem(pView->m_tree, Find(pView, {"A", "L"}), Find(pView, {"P"}));
        const std::vector<std::string> boxes = MessageTexts();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[1].find(c.pszRefusal), std::string::npos) << CString(boxes[1]).ToUtf8();
        EXPECT_EQ(Snapshot(), before) << "nothing changed";
        EXPECT_NE(Find(pView, {"A", "L"}), nullptr) << "the tree keeps the item where it was";
        DeleteView(hView);
    }
}

// The sub-tree's statement fails after the item's own path was rewritten: everything rolls back,
// the tree stays, no log entry, and the user reads the reason.
TEST_P(MoveCommand, AMoveThatFailsHalfWayChangesNothingAndSaysWhy)
{
    AddTree();
    HWND hView = CreateView();
    CResourceMainView* pView = View(hView);
    ASSERT_NE(pView, nullptr);
    // Only rows below B refuse: B's own row moves first and must come back.
    if (IsPostgres())
    {
        m_pInst->Execute(CSqlStatement("CREATE OR REPLACE FUNCTION qv_refuse() RETURNS trigger AS $$ BEGIN "
                                       "IF OLD.Code = 'C' THEN RAISE EXCEPTION 'refused by the test'; END IF; "
                                       "RETURN NEW; END $$ LANGUAGE plpgsql"));
        m_pInst->Execute(CSqlStatement("CREATE TRIGGER qv_refuse BEFORE UPDATE OF PathName ON QvresAll_View "
                                       "FOR EACH ROW EXECUTE FUNCTION qv_refuse()"));
    }
    else
        m_pInst->Execute(CSqlStatement("CREATE TRIGGER qv_refuse BEFORE UPDATE OF PathName ON QvresAll_View "
                                       "WHEN OLD.Code = 'C' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    const std::vector<std::string> before = Snapshot();
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::AnswerNextMessageBox(IDOK);
    DragTreeItem(pView->m_tree, Find(pView, {"A", "B"}), Find(pView, {"P"}));
    StopFailing();
    const std::vector<std::string> boxes = MessageTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("移动视图项失败"), std::string::npos) << CString(boxes[1]).ToUtf8();
    EXPECT_NE(boxes[1].find("refused by the test"), std::string::npos) << "the statement's own reason";
    EXPECT_EQ(Snapshot(), before) << "nothing changed";
    EXPECT_TRUE(Rows("SELECT Module FROM QvOperationLog").empty());
    EXPECT_NE(Find(pView, {"A", "B", "C", "D"}), nullptr) << "the tree keeps the sub-tree where it was";
    EXPECT_EQ(Find(pView, {"P", "B"}), nullptr);

    // The record for the views open elsewhere, written last, fails: the whole move comes back.
    FailOn("QvViewChange", nullptr);
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::AnswerNextMessageBox(IDOK);
    DragTreeItem(pView->m_tree, Find(pView, {"A", "B"}), Find(pView, {"P"}));
    StopFailing();
    ASSERT_EQ(MessageTexts().size(), 2u);
    EXPECT_NE(MessageTexts()[1].find("refused by the test"), std::string::npos);
    EXPECT_EQ(Snapshot(), before) << "nothing changed";
    EXPECT_NE(Find(pView, {"A", "B", "C", "D"}), nullptr);
    DeleteView(hView);
}

QV_INSTANTIATE_MAINTAIN_TEST(MoveCommand);
} // namespace
