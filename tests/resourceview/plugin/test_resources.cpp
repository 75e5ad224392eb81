// The module's resources: templates, tree images and the title, registered when it is loaded and
// found by number inside its entry points.
#include "viewfixture.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <QImage>

#include <algorithm>
#include <string>

class ModuleResources : public CViewFixture
{
};

TEST_F(ModuleResources, TemplatesCarryEveryControl)
{
    ASSERT_NE(CreateView(), nullptr); // the module is loaded and registered
    struct Case
    {
        UINT nID;
        const char* pszCaption;
        int cx;
        int cy;
        size_t nControls;
        // One control picked as a sample; x, y, w and h are its place and size in the template.
        // The other controls are covered only by their count.
        UINT nSampleID;
        int x, y, w, h;
    };
    const Case cases[] = {
        {11000, "", 454, 338, 4, 11000, 3, 19, 118, 317},
        {305, "数据删除确认", 401, 267, 6, 1532, 347, 161, 50, 14},
        {307, "新建视图项", 299, 204, 16, 1246, 6, 92, 223, 106},
    };
    for (const Case& c : cases)
    {
        const CDialogTemplate* pTemplate = AfxFindDialogTemplate(c.nID);
        ASSERT_NE(pTemplate, nullptr) << c.nID;
        // Wrapped in a CString so that the texts are compared and not the two pointers.
        EXPECT_EQ(CString(pTemplate->pszCaption), c.pszCaption) << c.nID;
        EXPECT_EQ(pTemplate->cx, c.cx) << c.nID;
        EXPECT_EQ(pTemplate->cy, c.cy) << c.nID;
        EXPECT_EQ(pTemplate->items.size(), c.nControls) << c.nID;
        const auto it =
            std::find_if(pTemplate->items.begin(), pTemplate->items.end(),
                         [&](const CDialogItemTemplate& item) { return item.nID == c.nSampleID; });
        // Must stop the test when the control is missing, because the iterator is dereferenced
        // right after.
        ASSERT_NE(it, pTemplate->items.end()) << c.nID;
        EXPECT_EQ(it->x, c.x) << c.nID;
        EXPECT_EQ(it->y, c.y) << c.nID;
        EXPECT_EQ(it->cx, c.w) << c.nID;
        EXPECT_EQ(it->cy, c.h) << c.nID;
    }
    EXPECT_EQ(AfxLoadString(57344), "ZUZIR－产品数据管理系统");
}

TEST_F(ModuleResources, EntryPointsFindTheModulesOwnTemplate)
{
    // The caller's module, current while it calls in, has a template 11000 of its own; the view
    // must still be built from the view module's.
    CModuleState host("host-test");
    host.AddDialogTemplate({11000,
                            "host",
                            WS_CHILD,
                            100,
                            100,
                            "MS Sans Serif",
                            8,
                            {{WC_BUTTON, 1000, "host button", WS_CHILD | WS_VISIBLE, 0, 0, 0, 50, 14}}});
    // Makes the host current until the end of the test. It is declared after host and so destroyed
    // first, which means the state it points to outlives it.
    CModuleStateGuard callerState(&host);
    // Shows that the trap works: a plain lookup of 11000 now finds the host's template.
    ASSERT_EQ(AfxFindDialogTemplate(11000)->pszCaption, std::string("host"));
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    // The host's template has a single control, 1000, so finding 11000 and 11002 already tells the
    // two templates apart.
    EXPECT_NE(GetDlgItem(hView, 11000), nullptr);
    EXPECT_NE(GetDlgItem(hView, 11002), nullptr);
    EXPECT_NE(pView->m_comboView.GetSafeHwnd(), nullptr);
    // Both templates have a control 1000, a button in the host's and a combo box in the view
    // module's, so its class shows which one was used.
    EXPECT_NE(dynamic_cast<CComboBox*>(CWnd::FromHandlePermanent(GetDlgItem(hView, 1000))), nullptr);
    EXPECT_EQ(AfxGetModuleState(), &host) << "the caller's module is current again";
    DeleteView(hView);
}

TEST_F(ModuleResources, TreeImagesArePairsWithARedMark)
{
    m_pInst->AddView("设计视图", "设计");
    GrantBrowsing();
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CImageList& images = View(hView)->m_imageList;
    EXPECT_EQ(images.GetImageCount(), 20);
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(images.GetImageSize(&cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 18);
    // Even numbers are the plain pictures and the odd number after each is its marked twin, so 20
    // images make 10 pairs.
    for (int nPicture = 0; nPicture < 20; nPicture += 2)
    {
        const QImage picture = AfxGetImageListImage(images, nPicture);
        const QImage marked = AfxGetImageListImage(images, nPicture + 1);
        // pixel() needs a valid image, so a null picture ends the test here.
        ASSERT_FALSE(picture.isNull()) << nPicture;
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << nPicture << ": mask colour is transparent";
        // Pixel (12, 13) lies inside the red mark and (4, 4) outside it. The first must differ
        // within a pair and the second must agree.
        EXPECT_EQ(QColor(marked.pixel(12, 13)), QColor(220, 0, 0)) << nPicture << ": the selected look";
        EXPECT_NE(QColor(picture.pixel(12, 13)), QColor(220, 0, 0)) << nPicture;
        EXPECT_EQ(QColor(marked.pixel(4, 4)), QColor(picture.pixel(4, 4))) << nPicture << ": same picture";
    }
}
