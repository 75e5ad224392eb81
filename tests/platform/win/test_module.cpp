/*
 * Checks that resources and the application object are looked up in the current module state, and
 * that LoadLibrary, GetProcAddress and FreeLibrary reject handles not in use. ModuleTest fills two
 * module states with the same resource numbers but different contents, and AFX_MANAGE_STATE
 * switches between them for one scope. The Loader tests use no fixture and load a real library
 * built for them.
 */
#include "wintest.h"

#include <stdexcept>

namespace
{
// Shares ID 11000 with kTheirs. Control 1 here against control 2 there, and the different widths,
// reveal which template was used.
const CDialogTemplate kOurs{
    11000, "ours",          WS_CHILD, 100,
    100,   "MS Sans Serif", 8,        {{WC_STATIC, 1, "our static", WS_VISIBLE, 0, 0, 0, 50, 10}}};
const CDialogTemplate kTheirs{
    11000, "theirs",        WS_CHILD, 200,
    50,    "MS Sans Serif", 8,        {{WC_EDIT, 2, "their edit", WS_VISIBLE, 0, 0, 0, 50, 10}}};

class ModuleTest : public WinTest
{
protected:
    void SetUp() override
    {
        WinTest::SetUp();
        m_ours.AddDialogTemplate(kOurs);
        m_ours.AddString(57344, "ours");
        m_theirs.AddDialogTemplate(kTheirs);
        m_theirs.AddString(57344, "theirs");
        // Absent from m_ours, so finding it without a guard proves that the lookup goes beyond a
        // single module.
        m_theirs.AddString(7, "only theirs");
    }
    CModuleState m_ours{"ours"};
    CModuleState m_theirs{"theirs"};
};

TEST_F(ModuleTest, EachModuleFindsItsOwnTemplateOfTheSameNumber)
{
    {
        AFX_MANAGE_STATE(&m_ours);
        CDialog dlg;
        ASSERT_TRUE(dlg.Create(11000, Host()));
        EXPECT_NE(dlg.GetDlgItem(1), nullptr);
        EXPECT_EQ(dlg.GetDlgItem(2), nullptr);
        EXPECT_EQ(AfxLoadString(57344), CString("ours"));
        dlg.DestroyWindow();
    }
    {
        AFX_MANAGE_STATE(&m_theirs);
        CDialog dlg;
        ASSERT_TRUE(dlg.Create(11000, Host()));
        EXPECT_NE(dlg.GetDlgItem(2), nullptr);
        CRect rc;
        dlg.GetClientRect(&rc);
        // The width of 200 units gives 200 * 6 / 4 = 300 pixels; the 100 units of kOurs would give
        // 150.
        EXPECT_EQ(rc.Width(), 300);
        dlg.DestroyWindow();
    }
    // Outside any guard, other modules' resources are still reachable along the chain.
    EXPECT_EQ(AfxLoadString(7), CString("only theirs"));
    // The temporary string lives until the end of the full expression, long enough for the output
    // argument.
    EXPECT_FALSE(AfxLoadString(4711, *std::make_unique<CString>()));
}

TEST_F(ModuleTest, GuardRestoresOnReturnNestingAndException)
{
    CModuleState* pBefore = AfxGetModuleState();
    {
        AFX_MANAGE_STATE(&m_ours);
        EXPECT_EQ(AfxGetModuleState(), &m_ours);
        {
            AFX_MANAGE_STATE(&m_theirs);
            EXPECT_EQ(AfxGetModuleState(), &m_theirs);
        }
        EXPECT_EQ(AfxGetModuleState(), &m_ours);
        try
        {
            // The throw leaves this scope by stack unwinding, so the guard's destructor has to
            // restore m_ours.
            AFX_MANAGE_STATE(&m_theirs);
            throw std::runtime_error("leaves the scope");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(AfxGetModuleState(), &m_ours);
    }
    EXPECT_EQ(AfxGetModuleState(), pBefore);
}

TEST_F(ModuleTest, ApplicationObjectBelongsToItsModule)
{
    CWinApp app("ours-app");
    app.AttachToModule(&m_ours);
    {
        AFX_MANAGE_STATE(&m_ours);
        EXPECT_EQ(AfxGetApp(), &app);
    }
    {
        AFX_MANAGE_STATE(&m_theirs);
        // An application attached to one module must not show up in another, so the result is null
        // here.
        EXPECT_EQ(AfxGetApp(), nullptr);
    }
}

TEST(Loader, LoadsFindsExportsAndFrees)
{
    HMODULE hModule = LoadLibrary(QV_TEST_MODULE);
    ASSERT_NE(hModule, nullptr) << AfxGetLoadLibraryError().GetString();
    using Answer = int (*)(int);
    auto pfn = reinterpret_cast<Answer>(GetProcAddress(hModule, "QvTestAnswer"));
    ASSERT_NE(pfn, nullptr);
    EXPECT_EQ(pfn(20), 41);
    EXPECT_EQ(GetProcAddress(hModule, "NoSuchExport"), nullptr);
    // After this call pfn points into a library that may be unmapped and must not be called again.
    EXPECT_TRUE(FreeLibrary(hModule));
    EXPECT_FALSE(FreeLibrary(hModule)) << "freed already";
    EXPECT_EQ(GetProcAddress(hModule, "QvTestAnswer"), nullptr) << "a handle we no longer hold is not used";
    // The address of a local int stands for a pointer that never came from LoadLibrary.
    int notAModule = 0;
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "QvTestAnswer"), nullptr);
}

TEST(Loader, MissingLibraryGivesNullAndAReason)
{
    EXPECT_EQ(LoadLibrary("/nonexistent/Pdm/DAZevUrirOdoz.dll"), nullptr);
    EXPECT_FALSE(AfxGetLoadLibraryError().IsEmpty());
    EXPECT_EQ(LoadLibrary(""), nullptr);
}
} // namespace
