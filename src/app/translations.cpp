/*
 * Loads Qt's own German translation of its standard texts from the Qt installation's translation
 * folder and installs it on the application.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

bool installGermanStandardTexts(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(u"qtbase_de"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
        return true;
    }
    delete translator;
    return false;
}
