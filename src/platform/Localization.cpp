/*
 * Loads each translation file embedded in the program and registers it with the running
 * application.
 */
#include "platform/Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

namespace Localization {

void install()
{
    static bool installed = false;
    // Without an application the flag stays unset, so a call made too early can be repeated later.
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    const QDir dir(QStringLiteral(":/i18n"));
    for (const QString &file : dir.entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(dir.filePath(file)))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace Localization
