// Shows how far a long operation on the user-interface thread has come: "done of all" in a bar
// and a line of text, over the window that started it. The steps repaint the windows (without
// taking user input) every hundredth of a stage and at least ten times a second, so the
// application stays painted while the operation blocks its thread.
// The window has no cancel button: what runs must not be left half done by a click.
#pragma once

#include "platform/cstring.h"
#include "platform/windef.h"

#include <chrono>

class CWnd;
class QProgressDialog;

class CProgressWnd
{
public:
    // The window appears once the operation has run for a moment; short ones never show it.
    CProgressWnd(CWnd* pParent, const char* pszCaption);
    ~CProgressWnd(); // closes the window
    CProgressWnd(const CProgressWnd&) = delete;
    CProgressWnd& operator=(const CProgressWnd&) = delete;

    // Starts a stage of nTotal steps, none done yet; 0 when the number is not known beforehand.
    void SetStage(const char* pszText, int nTotal);
    // nDone of the stage's steps are done; the text may say more (null keeps it).
    void SetPos(int nDone, const char* pszText = nullptr);

    int GetPos() const;
    int GetTotal() const;

private:
    void Repaint();

    QProgressDialog* m_pDialog;
    std::chrono::steady_clock::time_point m_lastRepaint;
    int m_nTotal = 0;
    int m_nShown = 0;
};
