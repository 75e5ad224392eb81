// The file dialogs of the document management. A test or a scripted run queues the answer the
// user would give (the paths themselves; the files are then really read or written); without one
// the real Qt file dialog appears, except in automation's strict mode (the offscreen platform),
// where an unanswered dialog counts as cancelled and is reported.
#pragma once

#include "platform/cstring.h"

#include <vector>

class CWnd;

class CDocFileChooser
{
public:
    // The next ChooseFilesToAttach answers these paths (GBK); an empty list is a cancel.
    static void QueueFilesToAttach(std::vector<CString> paths);
    // The next ChooseSaveTarget answers this path (GBK); empty is a cancel.
    static void QueueSaveTarget(const CString& strPath);
    static void Reset();
    static int PendingAnswers();

    // Empty when cancelled.
    static std::vector<CString> ChooseFilesToAttach(CWnd* pParent);
    static CString ChooseSaveTarget(CWnd* pParent, const CString& strSuggestedName);
};
