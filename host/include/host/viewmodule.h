// The view module the host embeds: a library with the four exports of a view plug-in.
#pragma once

#include "platform/windef.h"
#include "resource/commandbase.h"

#include <QString>

class CViewModule
{
public:
    CViewModule() = default;
    ~CViewModule();
    CViewModule(const CViewModule&) = delete;
    CViewModule& operator=(const CViewModule&) = delete;

    // Loads the library and finds all four exports; false with ErrorText() when it cannot.
    bool Load(const QString& strPath);
    void Unload();
    bool IsLoaded() const { return m_hModule != nullptr; }
    const QString& ErrorText() const { return m_strError; }

    HWND CreateDLLWindow(HWND hParent) const;
    CCommandBase* GetCommandBase(HWND hView) const;
    void SetViewSite(HWND hView, int nSite) const;
    void DeleteDLLWindow(HWND hView) const;

    // Where the host finds the system's module when no other is named: lib/ beside bin/.
    static QString DefaultPath();

private:
    using CreateFn = HWND (*)(HWND);
    using DeleteFn = void (*)(HWND);
    using CommandBaseFn = CCommandBase* (*)(HWND);
    using SiteFn = void (*)(HWND, int);

    HMODULE m_hModule = nullptr;
    CreateFn m_pfnCreate = nullptr;
    DeleteFn m_pfnDelete = nullptr;
    CommandBaseFn m_pfnCommandBase = nullptr;
    SiteFn m_pfnSite = nullptr;
    QString m_strError;
};
