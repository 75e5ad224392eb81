/*
 * Converts text between CString and QString by way of UTF-16, creates the QApplication on demand,
 * and maps between Qt widgets and window handles.
 */
#include "platform/qtbridge.h"

#include "wndmap.h"

#include <QApplication>
#include <QWidget>

QString ToQString(const CString& str)
{
    const std::u16string u = str.ToUtf16();
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

QString ToQString(const char* pszGbk)
{
    return ToQString(CString(pszGbk));
}

CString FromQString(const QString& str)
{
    return CString::FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(str.utf16()), static_cast<size_t>(str.size())));
}

void AfxEnsureApplication()
{
    if (QApplication::instance())
        return;
    // Static, because QApplication keeps referring to argc and argv for as long as it lives.
    static int s_argc = 1;
    static char s_arg0[] = "qvpdm";
    static char* s_argv[] = {s_arg0, nullptr};
    new QApplication(s_argc, s_argv); // lives for the process
}

HWND AfxWrapWidget(QWidget* pWidget)
{
    if (!pWidget)
        return nullptr;
    // A widget that already has a window object keeps its handle, so wrapping it twice gives the
    // same answer.
    if (CWnd* pWnd = CWnd::FromWidget(pWidget))
        return pWnd->m_hWnd;
    auto* pWnd = new CWnd();
    // The caller receives a handle and not the object, so the wrapper is marked to delete itself.
    pWnd->m_bAutoDelete = TRUE;
    pWnd->AttachWidget(pWidget, 0, WS_CHILD | WS_VISIBLE, 0);
    return pWnd->m_hWnd;
}

QWidget* AfxGetWidget(HWND hWnd)
{
    CWnd* pWnd = CWndMap::Lookup(hWnd);
    return pWnd ? pWnd->GetWidget() : nullptr;
}
