/*
 * Keeps the elements in a vector whose back is the top; TOP returns a copy, which stays valid
 * after POP, and POP ignores an empty stack.
 */
#include "ui/treestack.h"

TreeStack::TreeStack(int nInitial)
{
    m_elements.reserve(static_cast<size_t>(nInitial > 0 ? nInitial : 0));
}

void TreeStack::MAKENULL()
{
    m_elements.clear();
}

void TreeStack::PUSH(const QV_TREESTACK& element)
{
    m_elements.push_back(element);
}

QV_TREESTACK TreeStack::TOP() const
{
    if (m_elements.empty())
        return {};
    return m_elements.back();
}

void TreeStack::POP()
{
    if (!m_elements.empty())
        m_elements.pop_back();
}

int TreeStack::EMPTY() const
{
    return m_elements.empty() ? 1 : 0;
}
