/*
 * Keeps a load's stage and start time at hand and creates the progress window from SetPos once a
 * threshold is passed. Caption and stage are kept as bare pointers, so both texts must outlive
 * their use here.
 */
#include "loadprogress.h"

CLoadProgress::CLoadProgress(CWnd* pParent, const char* pszCaption)
    : m_pParent(pParent), m_pszCaption(pszCaption), m_start(std::chrono::steady_clock::now())
{
}

CLoadProgress::~CLoadProgress() = default;

void CLoadProgress::SetStage(const char* pszText, int nTotal)
{
    m_pszStage = pszText;
    m_nTotal = nTotal;
    if (m_pWnd)
        m_pWnd->SetStage(pszText, nTotal);
}

void CLoadProgress::SetPos(int nDone)
{
    if (!m_pWnd)
    {
        // The row limit counts only while the total is unknown (0); with a total of 200000, the
        // clock alone opens the window.
        const bool bManyRows = m_nTotal == 0 && nDone >= kOpenAfterRows;
        if (!bManyRows &&
            std::chrono::steady_clock::now() - m_start < std::chrono::milliseconds(kOpenAfterMs))
            return;
        m_pWnd = std::make_unique<CProgressWnd>(m_pParent, m_pszCaption);
        m_pWnd->SetStage(m_pszStage, m_nTotal);
    }
    m_pWnd->SetPos(nDone);
}
