// The item folder walk on the local folder when the folders change between the listing of
// /Qv/Resource/ and the removal of an item's folder: what the walk finds then is never followed
// out of the item's folder, and what stays is reported with its reason.
#include "savefile/itemfolderremover.h"

#include "platform/ftp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Runs CItemFolderRemover on a temporary folder and checks that removing an item's folder deletes
// nothing behind a link. The fixture builds the item folders A1 and B2, and beside them a keep
// folder whose file must survive. CLocalFtpConnection serves that temporary folder, so the
// remover's "/" stands for m_root. One test lists the folders, changes the disk and then removes;
// the other fills A1 with links, a pipe and nested folders first.
void MakeFileAt(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
}

class ItemFolderRemoverLocal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char szTemplate[] = "/tmp/qvremover-XXXXXX";
        ASSERT_NE(::mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        m_items = m_root / "Qv" / "Resource";
        MakeFileAt(m_items / "A1" / "doc.dwg");
        MakeFileAt(m_items / "A1" / "sub" / "part.dwg");
        MakeFileAt(m_items / "B2" / "doc.dwg");
        MakeFileAt(m_root / "keep" / "precious.txt");
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure without throwing. It deletes links
        // themselves and leaves their targets alone.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path m_root;
    fs::path m_items;
};

// One row of the table: a change to the disk between listing and removal, and the answer expected
// afterwards.
struct CChange
{
    const char* pszName;
    // Done after the listing; what must stay afterwards.
    std::function<std::vector<fs::path>(const fs::path& root, const fs::path& items)> change;
    bool bRemoved;         // what RemoveItemFolder("A1") answers
    const char* pszReason; // in WhyLeft, when not removed
};
} // namespace

TEST_F(ItemFolderRemoverLocal, ChangesAfterTheListingAreNeverFollowedOutOfTheItemsFolder)
{
    const std::vector<CChange> changes = {
        {"the item's folder replaced by a link to another item's folder",
         [](const fs::path&, const fs::path& items)
         {
             fs::remove_all(items / "A1");
             // The relative target is resolved from the folder holding the link, so A1 now leads
             // to its neighbour B2. The link itself is expected to stay too.
             fs::create_directory_symlink("B2", items / "A1");
             return std::vector<fs::path>{items / "B2" / "doc.dwg", items / "A1"};
         },
         false, "无法进入"},
        {"a sub-folder replaced by a link out of the installation",
         [](const fs::path& root, const fs::path& items)
         {
             fs::remove_all(items / "A1" / "sub");
             // Here the removal succeeds: the link goes as an entry of A1, while the file behind
             // it stays.
             fs::create_directory_symlink(root / "keep", items / "A1" / "sub");
             return std::vector<fs::path>{root / "keep" / "precious.txt"};
         },
         true, nullptr},
        {"/Qv/Resource/ itself replaced by a link to another folder",
         [](const fs::path& root, const fs::path& items)
         {
             fs::rename(items, root / "Qv" / "Moved");
             fs::create_directory_symlink(root / "keep", items);
             // Resolving /Qv/Resource/A1 anew would now lead to this folder. It has to stay
             // although the removal answers TRUE.
             MakeFileAt(root / "keep" / "A1" / "doc.dwg");
             return std::vector<fs::path>{root / "keep" / "A1" / "doc.dwg", root / "keep" / "precious.txt"};
         },
         true, nullptr},
        {"the item's folder gone",
         [](const fs::path&, const fs::path& items)
         {
             // A folder that vanished after it was listed counts as a failure with a reason,
             // unlike C3 in the next test, which was not listed.
             fs::remove_all(items / "A1");
             return std::vector<fs::path>{items / "B2" / "doc.dwg"};
         },
         false, "无法进入"},
    };
    for (const CChange& c : changes)
    {
        // The test framework has run SetUp once for the whole test. Repeating the pair by hand
        // gives each row a fresh folder, so one change does not leak into the next.
        TearDown();
        SetUp();
        CLocalFtpConnection connection(CString::FromUtf8(m_root.string()));
        CItemFolderRemover remover(&connection, "/");
        std::set<std::string> present;
        // The listing has to come before the change, because the gap between the two is what is
        // tested.
        ASSERT_TRUE(remover.ReadItemFolders(present)) << c.pszName;
        EXPECT_EQ(present, (std::set<std::string>{"A1", "B2"})) << c.pszName;
        const std::vector<fs::path> stays = c.change(m_root, m_items);
        EXPECT_EQ(remover.RemoveItemFolder("A1"), c.bRemoved ? TRUE : FALSE) << c.pszName;
        // symlink_status looks at the link itself, so a link that stayed counts as present
        // wherever it points.
        for (const fs::path& path : stays)
            EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.pszName << ": " << path;
        const CString strWhy = remover.WhyLeft("A1");
        if (c.pszReason)
            EXPECT_GE(gbk::Find(strWhy.View(), c.pszReason), 0) << c.pszName << ": " << strWhy.ToUtf8();
        else
            EXPECT_TRUE(strWhy.IsEmpty()) << c.pszName << ": " << strWhy.ToUtf8();
        // In the row where Resource becomes a link to keep, there is no B2 under m_items any more,
        // so the second half holds whatever the removal answers.
        EXPECT_TRUE(remover.RemoveItemFolder("B2") || !fs::exists(m_items / "B2")) << c.pszName;
    }
}

// Entries of every kind the disk holds go as entries, links never followed; the order of the
// names does not decide what goes.
TEST_F(ItemFolderRemoverLocal, EveryKindOfEntryGoesAndNothingThroughALink)
{
    const fs::path item = m_items / "A1";
    fs::create_directory_symlink(m_root / "keep", item / "to-keep");
    fs::create_symlink(m_root / "keep" / "precious.txt", item / "to-file");
    // A check that follows links would call this entry absent, yet it would still keep A1 from
    // being empty.
    fs::create_symlink(m_root / "nowhere", item / "dangling");
    // The quotes keep the path one word for the shell. Opening a pipe to read it can block until a
    // writer comes, so it must be removed without being opened.
    ASSERT_EQ(std::system(("mkfifo '" + (item / "pipe").string() + "'").c_str()), 0);
    // Two levels down: deeper must be emptied before sub, and sub before A1.
    MakeFileAt(item / "sub" / "deeper" / "z.txt");
    CLocalFtpConnection connection(CString::FromUtf8(m_root.string()));
    CItemFolderRemover remover(&connection, "/");
    // No listing precedes this call, so RemoveItemFolder has to work without ReadItemFolders.
    EXPECT_TRUE(remover.RemoveItemFolder("A1")) << remover.WhyLeft("A1").ToUtf8();
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
    EXPECT_TRUE(fs::exists(m_root / "keep" / "precious.txt"));
    EXPECT_TRUE(fs::exists(m_items / "B2" / "doc.dwg"));
    EXPECT_TRUE(remover.RemoveItemFolder("C3")) << "not there: nothing to remove";
}
