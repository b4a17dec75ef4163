#pragma once

#include "Nembra/Workspace/CachedHistory.h"
#include "NBCore/Matrix/ChatRoom.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>

class QThreadPool;

namespace Nembra {

// The disk cache of room history: below its directory one owner-only folder per account (the account
// id in upper case), and in it one file per room named by the SHA-256 of the room id. Every file
// operation runs on one background thread, in the order the operations were called.
class MessageCache {
public:
    // Keeps the directory; touches no file.
    explicit MessageCache(QString directory);
    // Waits for the queued file work.
    ~MessageCache();
    MessageCache(const MessageCache&) = delete;
    MessageCache& operator=(const MessageCache&) = delete;

    // The user's caches directory with "dir.iruzud.desktop/RoomMessages" appended.
    static QString defaultDirectory();

    const QString& directory() const { return m_directory; }
    QString accountDirectory(const QUuid& account) const;
    QString file(const QString& room, const QUuid& account) const;

    // Queues a write of the room's snapshot, cut from this copy of the room on the background thread;
    // a room without a snapshot loses its file. Returns at once.
    void save(NBCore::ChatRoom room, const QUuid& account, bool requiresDirectory = false) const;
    // The usable snapshots of the account's rooms in `joined`; every other entry of the account's folder
    // (unreadable, undecodable, foreign or misnamed) is deleted. Never fails.
    QCoro::Task<QHash<QString, CachedHistory>> read(QUuid account, QSet<QString> joined) const;
    // Queue the deletion of one room's file and of one account's folder. Errors are ignored.
    void remove(const QString& room, const QUuid& account) const;
    void removeAccount(const QUuid& account) const;
    // Deletes the whole directory, every account; throws an NBError when that fails.
    QCoro::Task<> clear() const;
    // Blocks until the queued work is done (for tests and shutdown).
    void waitForDone() const;

private:
    QString m_directory;
    std::unique_ptr<QThreadPool> m_queue;
};

} // namespace Nembra
