/*
 * Answers the two file questions from a queue, or else from a Qt dialog. Both choosers go the same
 * way: a queued answer is used up first, strict mode then reports the question and cancels, and
 * only after that does a dialog appear. The queues are shared by the whole process and are first
 * in, first out. Paths from Qt are converted to GBK and refused if that loses anything; queued
 * paths are taken as they are.
 */
#include "docmanage/docfilechooser.h"

#include "platform/afxwin.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"
#include "ui/noticecaption.h"

#include <QDir>
#include <QFileDialog>

#include <deque>

namespace
{
// Separate queues, so the order between attach and save answers does not matter, only the order
// within each.
std::deque<std::vector<CString>> g_attachAnswers;
std::deque<CString> g_saveAnswers;

QWidget* WidgetOf(CWnd* pParent)
{
    return pParent ? AfxGetWidget(pParent->GetSafeHwnd()) : nullptr;
}

// A name Qt gives back that GBK cannot hold would name another file: it is refused.
bool FromQtPath(const QString& strPath, CString& strGbk)
{
    // Converts there and back: a character GBK lacks does not survive, and the texts then differ.
    strGbk = FromQString(strPath);
    return ToQString(strGbk) == strPath;
}
} // namespace

void CDocFileChooser::QueueFilesToAttach(std::vector<CString> paths)
{
    g_attachAnswers.push_back(std::move(paths));
}

void CDocFileChooser::QueueSaveTarget(const CString& strPath)
{
    g_saveAnswers.push_back(strPath);
}

void CDocFileChooser::Reset()
{
    g_attachAnswers.clear();
    g_saveAnswers.clear();
}

int CDocFileChooser::PendingAnswers()
{
    return static_cast<int>(g_attachAnswers.size() + g_saveAnswers.size());
}

std::vector<CString> CDocFileChooser::ChooseFilesToAttach(CWnd* pParent)
{
    if (!g_attachAnswers.empty())
    {
        // Moved out before pop_front destroys the element. An empty list is consumed as well and
        // reads as a cancel.
        std::vector<CString> paths = std::move(g_attachAnswers.front());
        g_attachAnswers.pop_front();
        return paths;
    }
    if (CAutomation::IsStrict())
    {
        CAutomation::ReportUnanswered("file dialog", "选择要添加的文档");
        return {};
    }
    const QStringList chosen =
        QFileDialog::getOpenFileNames(WidgetOf(pParent), ToQString("选择要添加的文档"), QDir::homePath());
    std::vector<CString> paths;
    for (const QString& strPath : chosen)
    {
        // Checked file by file: a refused name gets its own warning and the other chosen files are
        // still returned.
        CString strGbk;
        if (FromQtPath(strPath, strGbk))
            paths.push_back(strGbk);
        else
            ::MessageBox(pParent ? pParent->GetSafeHwnd() : nullptr,
                         CString("文件名含有不能使用的字符, 未添加: ") + FromQString(strPath), kNoticeCaption,
                         MB_OK | MB_ICONWARNING);
    }
    return paths;
}

CString CDocFileChooser::ChooseSaveTarget(CWnd* pParent, const CString& strSuggestedName)
{
    if (!g_saveAnswers.empty())
    {
        const CString strPath = g_saveAnswers.front();
        g_saveAnswers.pop_front();
        return strPath;
    }
    if (CAutomation::IsStrict())
    {
        CAutomation::ReportUnanswered("file dialog", "文档另存为");
        return CString();
    }
    const QString strChosen =
        QFileDialog::getSaveFileName(WidgetOf(pParent), ToQString("文档另存为"),
                                     QDir(QDir::homePath()).filePath(ToQString(strSuggestedName)));
    CString strGbk;
    // A cancel is sorted out before the conversion, so it brings no warning.
    if (strChosen.isEmpty())
        return CString();
    if (!FromQtPath(strChosen, strGbk))
    {
        ::MessageBox(pParent ? pParent->GetSafeHwnd() : nullptr,
                     CString("文件名含有不能使用的字符: ") + FromQString(strChosen), kNoticeCaption,
                     MB_OK | MB_ICONWARNING);
        return CString();
    }
    return strGbk;
}
