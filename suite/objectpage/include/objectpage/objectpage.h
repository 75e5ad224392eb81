// The product data object page: shows the view item a view names with "SetPageData".
#pragma once

#include "objectpage/pageitem.h"
#include "platform/dialog.h"
#include "platform/listctrl.h"
#include "platform/static.h"
#include "resource/commandbase.h"

struct PageData;

class CObjectPage : public CDialog, public CCommandBase
{
public:
    CObjectPage();
    ~CObjectPage() override;

    // Creates the page's window under the parent; FALSE when it cannot.
    BOOL CreatePage(CWnd* pParent);

    HWND GetHwnd() override;
    // "SetPageData" with the address of a PageData record: shows what it names; 1 when shown.
    // Any other command, or no record: 0.
    int ExecuteCommand(const char* pszName, const void* pArgument) override;

    // The captions of Other1..Other4 (n = 1..4) from the installation's settings.
    static CString ReadOtherCaption(int n);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnSize(UINT nType, int cx, int cy);
    void FitDocumentColumns(int nWidth);
    DECLARE_MESSAGE_MAP()

private:
    void SetPageData(const PageData& data);
    void ShowView(const PageData& data);
    void ShowItem(const PageData& data);
    void ShowAttributes(const CString& strKind, const CPageItem& item);
    void ShowDocuments(const CPageItem& item);
    void AddAttribute(const char* pszName, const CString& strValue);
    void SetColumns();

    CStatic m_staticTitle;
    CListCtrl m_listAttributes;
    CStatic m_staticDocuments;
    CListCtrl m_listDocuments;
    CStatic m_staticStatus;
};
