/*
 * Gives tests write access to workspace state that is otherwise changed by the workspace's own
 * operations. A macro turns each listed property name into a static function that forwards to the
 * private setter of that name, with the parameter type worked out from the setter itself. A few
 * handwritten functions at the end reach members that do not fit this pattern.
 */
#pragma once

#include "Nembra/Workspace/Workspace.h"

#include <optional>
#include <type_traits>

namespace Nembra {

// The tests' way into the workspace's private setters: everything the model's own operations may write.
class WorkspaceProbe {
    // The value a setter takes, so that callers may pass braced lists and anything that converts to it.
    template <typename Setter>
    struct SetterValue;
    // Matches a setter that returns void and takes one argument. Decaying the argument turns const
    // QString& into QString, so the probe's function owns its value and can move it on.
    template <typename Argument>
    struct SetterValue<void (Workspace::*)(Argument)> {
        using type = std::decay_t<Argument>;
    };
    template <typename Setter>
    using Value = typename SetterValue<Setter>::type;

public:
// The parameter type is fixed by the setter and not deduced from the call, which is what lets a
// braced list be passed. Taking the setter's address needs it to have a single overload.
#define NB_PROBE_SETTER(Name)                                                                                         \
    static void set##Name(Workspace& workspace, Value<decltype(&Workspace::set##Name)> value)                         \
    {                                                                                                                 \
        workspace.set##Name(std::move(value));                                                                        \
    }
    // A name added to this list must have a matching set function in Workspace; otherwise the
    // macro's expansion does not compile.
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
    // Returns a reference into the workspace, so it must not be kept beyond the workspace's
    // lifetime, and a later sign-in or sign-out changes what it shows.
    static const std::optional<ExpiredLocation>& expiredLocation(const Workspace& workspace)
    {
        return workspace.expiredLocation();
    }
};

} // namespace Nembra
