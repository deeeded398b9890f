#include "update/VersionCheck.h"

void VersionCheck::CheckForLatestVersion(int number, const QString &url)
{
    programNumber = QString::number(number).rightJustified(4, QLatin1Char('0'));
    downloadUrl = url;
    // Nothing is asked yet: the query has not been built. Done at once.
    deleteLater();
}
