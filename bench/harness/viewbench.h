// What the maintenance benchmarks share: the real view module in a host widget, an installation
// with a view of many rows below one item, the clock, and one run per database.
#pragma once

#include "resource/commandbase.h"
#include "testsupport/testinstallation.h"

#include "platform/treectrl.h"
#include "platform/windef.h"

#include <chrono>
#include <functional>
#include <vector>

class QWidget;

class CViewBench
{
public:
    // Loads the module of $QV_STAGE (default: this build's) on the offscreen platform.
    bool Load();
    ~CViewBench();

    // A new view window on the current installation; null when it could not be made.
    HWND CreateView() const { return m_pfnCreate ? m_pfnCreate(m_hHost) : nullptr; }
    void DeleteView(HWND hView) const { m_pfnDelete(hView); }
    // The tree of a view window made here; null for none.
    static CTreeCtrl* Tree(HWND hView);

    // The installation ready to maintain kView: the top-level item "T", 100 children below it and
    // the rest of nRows as their children.
    static bool Prepare(CTestInstallation& inst, long nRows);
    // SQLite, then PostgreSQL when its server binaries are here; false when a run failed.
    static bool OnBothDatabases(const std::function<bool(CTestDb)>& measure);

    static double MsSince(std::chrono::steady_clock::time_point start);
    static double Median(std::vector<double> values);

    static constexpr const char* kView = "基准视图";
    static constexpr int kTreeId = 11000;

private:
    PFN_CREATEDLLWINDOW m_pfnCreate = nullptr;
    PFN_DELETEDLLWINDOW m_pfnDelete = nullptr;
    QWidget* m_pHost = nullptr;
    HWND m_hHost = nullptr;
};
