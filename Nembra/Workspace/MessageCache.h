#pragma once

#include "Nembra/Workspace/CachedHistory.h"
#include "NBCore/Matrix/ChatRoom.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <atomic>
#include <memory>
#include <optional>

class QThreadPool;

namespace Nembra {

// The disk cache of room history: below its directory one owner-only folder per account (the account
// id in upper case), and in it one owner-only file per room named by the SHA-256 of the room id. Every
// file operation runs on one background thread, in the order the operations were called.
// The directory and the account folders must be real folders of the user (their mode is set to 0700),
// and only real files of the user with mode 0600 are read. When a folder is a symlink or belongs to
// someone else, the cache is off for the rest of the run: nothing is read, written or removed.
// Clean-up removes a symlink as a link and never descends into one.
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
    // Queues the deletion of every account folder but those of `kept`.
    void removeAccountsExcept(const QSet<QUuid>& kept) const;
    // Whether a folder check has turned the cache off; read from the background thread's last result.
    bool isOff() const { return m_off; }
    // Deletes the whole directory, every account; throws an NBError when that fails.
    QCoro::Task<> clear() const;
    // Blocks until the queued work is done (for tests and shutdown).
    void waitForDone() const;

private:
    // The account's folder when it is fit for use; creates it (and the directory) only with `create`.
    // Turns the cache off when a folder is unfit.
    std::optional<QString> usableAccountFolder(const QUuid& account, bool create) const;

    QString m_directory;
    std::unique_ptr<QThreadPool> m_queue;
    // Set on the queue's thread only.
    mutable std::atomic<bool> m_off = false;
};

} // namespace Nembra
