#pragma once

#include <QString>
#include <QUuid>

namespace Nembra {

// The disk cache of room history: one folder per account below its directory.
class MessageCache {
public:
    // Keeps the directory; touches no file.
    explicit MessageCache(QString directory);
    // The user's caches directory with "dir.iruzud.desktop/RoomMessages" appended.
    static QString defaultDirectory();

    const QString& directory() const { return m_directory; }
    QString accountDirectory(const QUuid& account) const;
    // Deletes the room-history folder of one account.
    void removeAccount(const QUuid& account) const;

private:
    QString m_directory;
};

} // namespace Nembra
