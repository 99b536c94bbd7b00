/*
 * Builds the data folder's path by joining the documents location with the folder's name.
 */
#include "app/datafolder.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString joinPath(const QString& first, const QString& second)
{
    if (first.isEmpty())
        return second;
    // A first part that already ends in either separator gets no second one.
    if (first.endsWith(u'/') || first.endsWith(QDir::separator()))
        return first + second;
    return first + u'/' + second;
}

QString dataFolderPath()
{
    return joinPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                    u"KVR_davirar"_s);
}
