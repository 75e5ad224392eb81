// The tree of the limit and of the peers: items with their texts in one arena, children side by
// side, and a minimal item model over them shown in a QTreeView.
#pragma once

#include <QAbstractItemModel>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class QTreeView;
class QWidget;

// Copies of texts, NUL-terminated, in chunks that never move.
class CTextArena
{
public:
    const char* Add(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_nUsed = 0;
    size_t m_nSize = 0;
};

struct CBenchItem
{
    const char* pszLabel;
    int nParent = -1;     // -1: the root item
    int nFirstChild = -1; // children are items nFirstChild ... + nChildren - 1
    int nChildren = 0;
    std::uint8_t nImage = 0;
};

struct CBenchTree
{
    CTextArena texts;
    std::vector<CBenchItem> items;
    int nTopFirst = 0; // the root item's children
    int nTopCount = 0;
    const char* pszRootLabel = "";
};

class CBenchModel : public QAbstractItemModel
{
public:
    explicit CBenchModel(const CBenchTree& tree);

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;

    QModelIndex RootIndex() const { return createIndex(0, 0, kRoot); }

private:
    static constexpr quintptr kRoot = ~quintptr(0);
    const CBenchTree& m_tree;
};

// Shows the tree in a QTreeView inside pHost with its root expanded, and paints it once.
std::unique_ptr<QTreeView> ShowBenchTree(const CBenchTree& tree, CBenchModel& model, QWidget* pHost);
// Counts the items of a shown tree by walking its model, root included.
long CountModelItems(const QAbstractItemModel& model);
