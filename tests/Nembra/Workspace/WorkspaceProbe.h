#pragma once

#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/MemoryKeychain.h"
#include "tests/Support/TestSupport.h"

#include <QStandardPaths>

#include <memory>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace Nembra {

// The tests' way into the workspace's private setters: everything the model's own operations may write.
class WorkspaceProbe {
public:
#define NB_PROBE_SETTER(Name)                                                                                         \
    template <typename T>                                                                                             \
    static void set##Name(Workspace& workspace, T value)                                                              \
    {                                                                                                                 \
        workspace.set##Name(std::move(value));                                                                        \
    }
    NB_PROBE_SETTER(ExpiredLocation)
    NB_PROBE_SETTER(ResourcesReady)
    NB_PROBE_SETTER(CheckingRoomAccess)
    NB_PROBE_SETTER(SignedSession)
    NB_PROBE_SETTER(Profile)
    NB_PROBE_SETTER(Feeds)
    NB_PROBE_SETTER(Gaps)
    NB_PROBE_SETTER(Receipts)
    NB_PROBE_SETTER(Markers)
    NB_PROBE_SETTER(Humans)
    NB_PROBE_SETTER(Inviters)
    NB_PROBE_SETTER(InvitationPictures)
    NB_PROBE_SETTER(KnownPrivateRooms)
    NB_PROBE_SETTER(Managers)
    NB_PROBE_SETTER(Workers)
    NB_PROBE_SETTER(Teams)
    NB_PROBE_SETTER(Tasks)
    NB_PROBE_SETTER(TaskIndexComplete)
    NB_PROBE_SETTER(HistoryRequests)
    NB_PROBE_SETTER(CacheLoaded)
    NB_PROBE_SETTER(ClearingCache)
    NB_PROBE_SETTER(ArchiveLoaded)
    NB_PROBE_SETTER(Archived)
    NB_PROBE_SETTER(ResourceRevision)
    NB_PROBE_SETTER(History)
    NB_PROBE_SETTER(Section)
    NB_PROBE_SETTER(Selections)
    NB_PROBE_SETTER(OtherDrafts)
    NB_PROBE_SETTER(Sending)
    NB_PROBE_SETTER(Uploads)
    NB_PROBE_SETTER(Stopping)
    NB_PROBE_SETTER(Hydrating)
    NB_PROBE_SETTER(Hydrated)
    NB_PROBE_SETTER(RoomLoadErrors)
    NB_PROBE_SETTER(Submitted)
    NB_PROBE_SETTER(Submitting)
    NB_PROBE_SETTER(Attempts)
    NB_PROBE_SETTER(ResourceError)
    NB_PROBE_SETTER(SyncError)
    NB_PROBE_SETTER(Loading)
#undef NB_PROBE_SETTER

    template <typename Change>
    static void editSending(Workspace& workspace, Change change)
    {
        workspace.editSending(change);
    }
    template <typename Change>
    static void editManagers(Workspace& workspace, Change change)
    {
        workspace.editManagers(change);
    }
    static QStringList managerRoomIDs(const Workspace& workspace, const NBCore::JSONObject& row)
    {
        return workspace.managerRoomIDs(row);
    }
    static const std::optional<ExpiredLocation>& expiredLocation(const Workspace& workspace)
    {
        return workspace.expiredLocation();
    }
};

} // namespace Nembra

namespace NBTest {

// A workspace on an in-memory keychain. Caches and preferences go to Qt's test locations, never the user's.
struct WorkspaceFixture {
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();

    WorkspaceFixture()
    {
        ensureCoreApplication();
        QStandardPaths::setTestModeEnabled(true);
    }

    std::unique_ptr<Nembra::Workspace> make(bool restore = true)
    {
        return std::make_unique<Nembra::Workspace>(restore, nullptr, nullptr, Nembra::SessionVault(keychain));
    }
};

} // namespace NBTest
