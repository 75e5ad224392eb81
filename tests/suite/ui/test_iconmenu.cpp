// The popup menu with an image per entry, on the platform's popup menus.
#include "ui/iconmenu.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <gtest/gtest.h>

TEST(IconMenu, ShowsItsEntriesAndKeepsTheirImages)
{
    AfxEnsureApplication();
    // The checks below expect exactly two recorded menus and read them from index 0, so recordings
    // of earlier tests must be gone first.
    CAutomation::Reset();
    IconMenu menu;
    ASSERT_TRUE(menu.Attach(::CreatePopupMenu()));
    EXPECT_TRUE(menu.AppendMenu(0, 1, "展开(&E)...", 3));
    EXPECT_TRUE(menu.AppendMenu(MF_SEPARATOR, 0, nullptr, 5));
    EXPECT_TRUE(menu.AppendMenu(MF_GRAYED, 4, "删除(&D)", -1));
    EXPECT_TRUE(menu.AppendMenu(0, 6, "文档管理(&F)", 0));

    CAutomation::ChooseNextMenuItem(6);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 20, nullptr), 6);
    CAutomation::ChooseNextMenuItem(4);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 20, nullptr), 0) << "grayed";

    // Both calls are recorded, also the one that returned 0 for the grayed entry.
    ASSERT_EQ(CAutomation::Menus().size(), 2u);
    const auto& entries = CAutomation::Menus()[0].entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].strText, CString("展开(&E)..."));
    EXPECT_TRUE(entries[1].IsSeparator());
    EXPECT_TRUE(entries[2].IsGrayed());
    EXPECT_EQ(entries[3].nID, 6u);

    // Image 0 is a real image, so "none" has to be -1. The separator was added with image 5 but
    // shares ID 0 with nothing to look up, so it gives -1, as does ID 9, which was not added.
    const struct
    {
        UINT nID;
        int nImage;
    } kImages[] = {{1, 3}, {4, -1}, {6, 0}, {0, -1}, {9, -1}};
    for (const auto& c : kImages)
        EXPECT_EQ(menu.GetItemImage(c.nID), c.nImage) << c.nID;

    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_FALSE(menu.AppendMenu(0, 7, "x", 1)) << "no menu attached";
    EXPECT_EQ(menu.GetItemImage(7), -1);
}
