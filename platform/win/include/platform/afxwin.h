// The window platform on Qt Widgets: windows, dialogs from templates, controls, menus, message
// boxes, modules with their numbered resources, and the automation that answers in place of the user.
//
// A dialog class names its template and its message map, and exchanges its fields:
//
//   class CItemDlg : public CDialog {
//   public:
//       enum { IDD = 307 };
//       CItemDlg(CWnd* pParent = nullptr) : CDialog(IDD, pParent) {}
//       CString m_strCode;
//       int m_nCreateWay = -1;
//       CListCtrl m_listExt;
//   protected:
//       void DoDataExchange(CDataExchange* pDX) override {
//           CDialog::DoDataExchange(pDX);
//           DDX_Control(pDX, 1246, m_listExt);
//           DDX_Text(pDX, 1046, m_strCode);
//           DDX_Radio(pDX, 1198, m_nCreateWay);
//       }
//       BOOL OnInitDialog() override;
//       void OnCreateFromPart();
//       DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CItemDlg, CDialog)
//       ON_BN_CLICKED(1199, OnCreateFromPart)
//   END_MESSAGE_MAP()
//
// The template 307 is data registered by the module (platform/dlgtemplate.h, platform/module.h);
// DoModal finds it in the current module (AFX_MANAGE_STATE in the module's entry points).
#pragma once

#include "platform/automation.h"
#include "platform/button.h"
#include "platform/cmdtarget.h"
#include "platform/combobox.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/dlgtemplate.h"
#include "platform/edit.h"
#include "platform/imagelist.h"
#include "platform/listctrl.h"
#include "platform/menu.h"
#include "platform/module.h"
#include "platform/msgbox.h"
#include "platform/static.h"
#include "platform/treectrl.h"
#include "platform/winapp.h"
#include "platform/windef.h"
#include "platform/wnd.h"
