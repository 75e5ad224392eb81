/*
 * Serves a tree held in one flat array to a QTreeView and counts what the model shows. The
 * position of an item in the array travels as the internal id of its QModelIndex, with a reserved
 * id for the root row, so no node objects are needed. The model keeps a reference to the tree:
 * fill the tree first, and let it outlive the model, and the model outlive the view.
 */
#include "benchtree.h"

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTreeView>
#include <QWidget>

#include <cstring>

const char* CTextArena::Add(std::string_view text)
{
    const size_t n = text.size() + 1;
    // Both counters start at 0, so the first text opens the first chunk. A text over 1 MB gets a
    // chunk of its own size, and the unused end of the chunk before is given up.
    if (m_nUsed + n > m_nSize)
    {
        m_nSize = std::max<size_t>(1 << 20, n);
        m_chunks.push_back(std::make_unique<char[]>(m_nSize));
        m_nUsed = 0;
    }
    char* p = m_chunks.back().get() + m_nUsed;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    m_nUsed += n;
    return p;
}

CBenchModel::CBenchModel(const CBenchTree& tree) : m_tree(tree) {}

QModelIndex CBenchModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? RootIndex() : QModelIndex();
    if (parent.internalId() == kRoot)
        return row < m_tree.nTopCount ? createIndex(row, 0, quintptr(m_tree.nTopFirst + row)) : QModelIndex();
    const CBenchItem& item = m_tree.items[parent.internalId()];
    return row < item.nChildren ? createIndex(row, 0, quintptr(item.nFirstChild + row)) : QModelIndex();
}

QModelIndex CBenchModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kRoot)
        return {};
    const int nParent = m_tree.items[child.internalId()].nParent;
    if (nParent < 0)
        return RootIndex();
    const int nGrand = m_tree.items[static_cast<size_t>(nParent)].nParent;
    // The row of the parent is its distance from the first of its siblings: item 57 in a run that
    // starts at 50 is row 7.
    const int nFirst = nGrand < 0 ? m_tree.nTopFirst : m_tree.items[static_cast<size_t>(nGrand)].nFirstChild;
    return createIndex(nParent - nFirst, 0, quintptr(nParent));
}

int CBenchModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return 1;
    if (parent.internalId() == kRoot)
        return m_tree.nTopCount;
    return m_tree.items[parent.internalId()].nChildren;
}

QVariant CBenchModel::data(const QModelIndex& index, int role) const
{
    // Built on the first call, because a QPixmap needs the application to exist.
    static const QIcon kIcons[] = {QIcon(QPixmap(16, 16)), QIcon(QPixmap(16, 16)), QIcon(QPixmap(16, 16))};
    if (!index.isValid())
        return {};
    const bool bRoot = index.internalId() == kRoot;
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(bRoot ? m_tree.pszRootLabel : m_tree.items[index.internalId()].pszLabel);
    if (role == Qt::DecorationRole)
        return kIcons[bRoot ? 0 : m_tree.items[index.internalId()].nImage % 3];
    return {};
}

std::unique_ptr<QTreeView> ShowBenchTree(const CBenchTree&, CBenchModel& model, QWidget* pHost)
{
    auto pView = std::make_unique<QTreeView>(pHost);
    // Lets the view take one height for all rows instead of measuring them one by one.
    pView->setUniformRowHeights(true);
    pView->setHeaderHidden(true);
    pView->header()->setStretchLastSection(true);
    pView->setModel(&model);
    pView->setGeometry(0, 0, 300, pHost->height());
    pView->expand(model.RootIndex());
    pView->show();
    // Renders the host before returning, so the painting falls within the time of the caller.
    pHost->grab();
    return pView;
}

long CountModelItems(const QAbstractItemModel& model)
{
    long n = 0;
    // Starts from the invalid index, whose one child is the root row. An explicit stack keeps a
    // deep tree from using up the call stack.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty())
    {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int i = 0, rows = model.rowCount(parent); i < rows; ++i)
        {
            ++n;
            pending.push_back(model.index(i, 0, parent));
        }
    }
    return n;
}
