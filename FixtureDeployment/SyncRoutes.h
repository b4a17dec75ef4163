#pragma once

#include "FixtureDeployment/FixtureServer.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <mutex>

namespace NBFixture {

// The homeserver's long-polling sync endpoint. Queued replies go out in order, one per request; with
// none queued the request is held like a long poll until release() and then answered with an empty
// reply. A sync request that arrives while an earlier one still waits for its answer (and its client has
// not closed the connection) counts as overlapping.
class SyncRoutes {
public:
    explicit SyncRoutes(FixtureServer& server);

    void push(Reply reply);
    // A 200 reply with this body.
    void push(QByteArray body);
    // Answers the held long poll, if any.
    void release();
    // The sync requests received so far.
    QList<RecordedRequest> requests() const;
    // Sync requests that arrived while another one was held.
    int overlapping() const;

private:
    struct Shared {
        mutable std::mutex lock;
        QList<Reply> queued;
        QList<RecordedRequest> requests;
        int overlapping = 0;
        int served = 0;
    };
    FixtureServer& m_server;
    std::shared_ptr<Shared> m_shared;
};

// The controller of a deployment with no resources: a profile of the given level, empty lists, no
// projects and no archived task rooms.
void installEmptyController(FixtureServer& server, int permissionLevel = 2);

} // namespace NBFixture
