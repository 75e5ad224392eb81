// Shared set-up of the window platform tests: a QApplication on the offscreen platform, a shown
// host window to parent child dialogs, and a clean automation state for every test.
#pragma once

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

class WinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        CAutomation::Reset();
        m_pHost = std::make_unique<QWidget>();
        m_pHost->resize(900, 700);
        m_pHost->move(40, 30);
        m_pHost->show();
        m_hHost = AfxWrapWidget(m_pHost.get());
    }
    void TearDown() override
    {
        EXPECT_EQ(AfxGetWaitCursorDepth(), 0);
        m_pHost.reset();
        CAutomation::Reset();
    }
    CWnd* Host() const { return CWnd::FromHandlePermanent(m_hHost); }

    std::unique_ptr<QWidget> m_pHost;
    HWND m_hHost = nullptr;
};
