#include "docmanage/qvdocmanage.h"

#include "docmanage/qvdocmanagedlg.h"

namespace
{
CModuleState g_docModule("ZUZIRDocManage");
const bool g_bRegistered = []
{
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    g_docModule.AddDialogTemplate(
        {CQVDocManageDlg::IDD,
         "文档管理",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         380,
         330,
         "MS Sans Serif",
         8,
         {
             {WC_STATIC, CQVDocManageDlg::IDC_DOC_ITEM, "", kChild | SS_LEFT, 0, 7, 7, 366, 10},
             {WC_LISTVIEW, CQVDocManageDlg::IDC_DOC_LIST, "",
              kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 20, 306,
              130},
             {WC_STATIC, CQVDocManageDlg::IDC_DOC_STATE, "", kChild | SS_LEFT, 0, 7, 153, 306, 10},
             {WC_LISTVIEW, CQVDocManageDlg::IDC_DOC_VERSIONS, "",
              kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 166,
              306, 104},
             {WC_STATIC, 0, "说明:", kChild | SS_LEFT, 0, 7, 276, 24, 10},
             {WC_EDIT, CQVDocManageDlg::IDC_DOC_COMMENT, "", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
              0, 33, 274, 280, 13},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_ADD, "添加(&A)...", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
              319, 20, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_OPEN, "打开(&O)", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
              319, 38, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_SAVE, "另存为(&S)...", kChild | WS_TABSTOP | BS_PUSHBUTTON,
              0, 319, 56, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_REMOVE, "删除(&D)", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
              319, 74, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_CHECKOUT, "签出(&K)", kChild | WS_TABSTOP | BS_PUSHBUTTON,
              0, 319, 96, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_CHECKIN, "签入(&I)", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
              319, 114, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_UNDO, "撤销签出(&U)", kChild | WS_TABSTOP | BS_PUSHBUTTON,
              0, 319, 132, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_BREAK, "解除签出", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
              319, 150, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_HISTORY, "历史(&H)", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
              319, 172, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_OPEN_VERSION, "打开版本",
              kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 319, 190, 54, 14},
             {WC_BUTTON, CQVDocManageDlg::IDC_DOC_BRING_BACK, "恢复版本", kChild | WS_TABSTOP | BS_PUSHBUTTON,
              0, 319, 208, 54, 14},
             {WC_STATIC, CQVDocManageDlg::IDC_DOC_STATUS, "", kChild | SS_LEFT, 0, 7, 312, 300, 10},
             {WC_BUTTON, IDCANCEL, "关闭", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 319, 308, 54, 14},
         }});
    return true;
}();
} // namespace

int CQVDocManage::NewAddDocuments(const CString& strProductDwgCode, const CString& strPartCode, int nMode,
                                  int nKind, const CString& strPathName, const CString& strCode,
                                  const CString& strViewName, const CString& strOther1,
                                  const CString& strOther2, const CString& strOther3,
                                  const CString& strOther4)
{
    AFX_MANAGE_STATE(&g_docModule);
    CQVDocManageDlg dlg;
    dlg.m_strProductDwgCode = strProductDwgCode;
    dlg.m_strPartCode = strPartCode;
    dlg.m_nMode = nMode;
    dlg.m_nKind = nKind;
    dlg.m_strPathName = strPathName;
    dlg.m_strCode = strCode;
    dlg.m_strViewName = strViewName;
    dlg.m_strOther[0] = strOther1;
    dlg.m_strOther[1] = strOther2;
    dlg.m_strOther[2] = strOther3;
    dlg.m_strOther[3] = strOther4;
    dlg.DoModal();
    return dlg.GetAttachedCount() > 0 || dlg.GetVersionChangeCount() > 0 ? 1 : 0;
}
