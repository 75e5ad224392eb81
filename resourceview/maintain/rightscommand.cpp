// Rights management on the current view.
#include "viewtreemenu.h"

#include "resourcemainview.h"

#include "resource/qvresourcemanage.h"

// The tree is not reloaded afterwards: the rights change the next load.
void CViewTreeMenu::ManageRights()
{
    if (!m_pView)
        return;
    CQVResourceManage manage;
    manage.ManagerRight(m_pView->m_strViewName);
}
