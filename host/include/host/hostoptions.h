// What the host's command line asks for.
#pragma once

#include <QString>
#include <QStringList>

class CHostOptions
{
public:
    // Parses the arguments (the program name first). Returns false with m_strError set when they
    // make no sense; m_bHelp is set when --help was given.
    bool Parse(const QStringList& arguments);
    static QString HelpText();

    bool m_bHelp = false;
    bool m_bVersion = false;
    QString m_strInstall;      // installation folder; empty: the one the host lies in
    QString m_strModule;       // the view module to load; empty: <host>/../lib/ZIREririvurEvidEzev.so
    QString m_strLocate;       // "Locate" argument to send once the view is up
    bool m_bLocate = false;    // --locate was given (its argument may be empty)
    QString m_strScreenshot;   // PNG to render after start-up, then exit
    bool m_bOfferInit = false; // a folder that is no installation: offer to make one
    QString m_strError;
};
