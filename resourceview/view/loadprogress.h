// The progress window of a tree load, opened only once the load has run a while or read many rows:
// opening and painting it costs more than a whole small load. Until then the stages are only noted.
#pragma once

#include "platform/progresswnd.h"

#include <chrono>
#include <memory>

class CWnd;

class CLoadProgress
{
public:
    CLoadProgress(CWnd* pParent, const char* pszCaption);
    ~CLoadProgress();

    void SetStage(const char* pszText, int nTotal);
    // Cheap when called often: a look at the clock.
    void SetPos(int nDone);
    bool IsOpen() const { return m_pWnd != nullptr; }

    // Either opens the window.
    static constexpr int kOpenAfterMs = 300;
    static constexpr int kOpenAfterRows = 150000;

private:
    CWnd* m_pParent;
    const char* m_pszCaption;
    const char* m_pszStage = "";
    int m_nTotal = 0;
    std::chrono::steady_clock::time_point m_start;
    std::unique_ptr<CProgressWnd> m_pWnd;
};
