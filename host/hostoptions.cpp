#include "host/hostoptions.h"

#include <QCommandLineParser>

namespace
{
struct CHostParser
{
    QCommandLineParser parser;
    QCommandLineOption help{{"h", "help"}, "Lists these options."};
    QCommandLineOption version{"version", "Prints the program's version."};
    QCommandLineOption install{"install",
                               "Runs on the installation in DIR (default: the one the host lies in).", "DIR"};
    QCommandLineOption locate{"locate",
                              "Selects the item at PATH once the view is up: its labels from the top "
                              "item down, each closed by a backslash, as the Ctrl+L dialog takes them "
                              "(--locate 'A\\B\\' selects B under the top item A). A PATH holding "
                              "\"@^\" is sent to the view's \"Locate\" command as it stands: "
                              "'FIELD@^PATH@^FIELD', of which the view uses the part between the "
                              "first two \"@^\".",
                              "PATH"};
    QCommandLineOption screenshot{"screenshot",
                                  "Renders the window to FILE after start-up, then exits; the format follows "
                                  "the extension (.png, .jpg; none: PNG). Also --screenshot=FILE.",
                                  "FILE"};
    QCommandLineOption offerInit{"offer-init",
                                 "On a folder that is no installation yet, asks whether to make one "
                                 "with the demo data (qvpdm-admin init and seed-demo); the desktop "
                                 "entry starts the host so."};
    QCommandLineOption module{"module", "Loads the view module FILE instead of lib/ZIREririvurEvidEzev.so.",
                              "FILE"};

    CHostParser()
    {
        parser.setApplicationDescription("qvpdm-host: shows the resource view of a PDM installation.\n"
                                         "Exit codes: 0 done, 1 wrong command line, 2 the view module cannot "
                                         "be used, 3 the screenshot cannot be written, 4 --locate found no "
                                         "item, 5 the database cannot be used, 6 no display.");
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(install);
        parser.addOption(locate);
        parser.addOption(screenshot);
        parser.addOption(module);
        parser.addOption(offerInit);
    }
};
} // namespace

bool CHostOptions::Parse(const QStringList& arguments)
{
    CHostParser p;
    if (!p.parser.parse(arguments))
    {
        m_strError = p.parser.errorText();
        return false;
    }
    if (!p.parser.positionalArguments().isEmpty())
    {
        m_strError = QStringLiteral("unexpected argument: %1").arg(p.parser.positionalArguments().first());
        return false;
    }
    m_bHelp = p.parser.isSet(p.help);
    m_bVersion = p.parser.isSet(p.version);
    m_strInstall = p.parser.value(p.install);
    m_strModule = p.parser.value(p.module);
    m_bLocate = p.parser.isSet(p.locate);
    m_strLocate = p.parser.value(p.locate);
    m_strScreenshot = p.parser.value(p.screenshot);
    m_bOfferInit = p.parser.isSet(p.offerInit);
    return true;
}

QString CHostOptions::HelpText()
{
    CHostParser p;
    return p.parser.helpText();
}
