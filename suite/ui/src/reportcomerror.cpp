/*
 * Shows database errors in message boxes without an owner window; ReportStatementError shows the
 * statement only after the user has closed the box with the error.
 */
#include "ui/reportcomerror.h"

#include "platform/msgbox.h"
#include "ui/noticecaption.h"

void ReportComError(const _com_error& e)
{
    CString strText = "数据库操作失败：\n";
    strText += e.Description();
    if (!e.Source().IsEmpty())
    {
        strText += "\n\n";
        strText += e.Source();
    }
    MessageBox(nullptr, strText, kNoticeCaption, MB_OK | MB_ICONERROR);
}

void ReportStatementError(const _com_error& e, const CSqlStatement& statement)
{
    ReportComError(e);
    MessageBox(nullptr, statement.strText, kNoticeCaption, MB_OK | MB_ICONWARNING);
}
