/*
 * Hands out window handles as plain numbers, maps them to CWnd objects, and keeps a widget's
 * handle in a property on the widget itself. Getting from a widget to its object takes HandleOf
 * and then Lookup. SetHandle does not touch the map, so a handle also needs Register or Rebind
 * before Lookup can find it.
 */
#include "wndmap.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWidget>

#include <unordered_map>

namespace
{
// Leaked on purpose: modules unloaded at exit may still look windows up.
std::unordered_map<std::uintptr_t, CWnd*>& Map()
{
    static auto* s_map = new std::unordered_map<std::uintptr_t, CWnd*>();
    return *s_map;
}
std::uintptr_t s_nextHandle = 0x10000;
unsigned long s_nextSequence = 0;
const char* const kHandleProperty = "qvHwnd";
} // namespace

HWND CWndMap::Register(CWnd* pWnd)
{
    // The step comes first: handles run 0x10010, 0x10020 and so on.
    s_nextHandle += 0x10;
    Map()[s_nextHandle] = pWnd;
    return reinterpret_cast<HWND>(s_nextHandle);
}

void CWndMap::Rebind(HWND hWnd, CWnd* pWnd)
{
    Map()[reinterpret_cast<std::uintptr_t>(hWnd)] = pWnd;
}

void CWndMap::Unregister(HWND hWnd)
{
    Map().erase(reinterpret_cast<std::uintptr_t>(hWnd));
}

CWnd* CWndMap::Lookup(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    auto it = Map().find(reinterpret_cast<std::uintptr_t>(hWnd));
    return it == Map().end() ? nullptr : it->second;
}

HWND CWndMap::HandleOf(const QWidget* pWidget)
{
    if (!pWidget)
        return nullptr;
    // Without the property the variant converts to 0, a null handle, which Lookup answers with
    // nullptr.
    return reinterpret_cast<HWND>(pWidget->property(kHandleProperty).value<quintptr>());
}

void CWndMap::SetHandle(QWidget* pWidget, HWND hWnd)
{
    pWidget->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(hWnd)));
}

unsigned long CWndMap::NextSequence()
{
    return ++s_nextSequence;
}

bool QvIsOffscreen()
{
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}
