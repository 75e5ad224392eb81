// Last-in-first-out stack of tree walk elements.
#pragma once

#include "platform/cstring.h"
#include "resource/treecursor.h"

#include <vector>

struct QV_TREESTACK
{
    CTreeCursor treeItem;
    CString strText1;
    CString strText2;
    int nValue = 0;
};

class TreeStack
{
public:
    // Room for nInitial elements is reserved; the stack grows beyond it, since an element dropped
    // here would be an item missing from the tree.
    explicit TreeStack(int nInitial = 1500);

    void MAKENULL();
    void PUSH(const QV_TREESTACK& element);
    QV_TREESTACK TOP() const; // callers test EMPTY() first; an empty stack gives an empty element
    void POP();
    int EMPTY() const;
    int GetCount() const { return static_cast<int>(m_elements.size()); }

private:
    std::vector<QV_TREESTACK> m_elements;
};
