#pragma once

// The check for a newer version, made once at start-up.

#include <QObject>
#include <QString>

class VersionCheck : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString OS;
    QString version;
    QString osVersion;
    QString programNumber;
    QString downloadUrl;

    // Starts the query and returns at once; the object deletes itself when done.
    void CheckForLatestVersion(int programNumber, const QString &downloadUrl);
};
