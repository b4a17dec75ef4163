/*
 * Scripts a homeserver's sync endpoint and fills in a controller that has nothing to list. The
 * sync handler records the request, then either takes the oldest queued reply or returns one
 * marked as held, which the server keeps back until release(). The handler and the accessors share
 * their state under one lock.
 */
#include "FixtureDeployment/SyncRoutes.h"

namespace NBFixture {

SyncRoutes::SyncRoutes(FixtureServer& server) : m_server(server), m_shared(std::make_shared<Shared>())
{
    server.route("GET", "/_matrix/client/v3/sync", [shared = m_shared, &server](const RecordedRequest& request) {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->requests.append(request);
        // A poll whose client closed its connection is over, whatever the server would have answered.
        if (server.waiting(request.path) > 0)
            ++shared->overlapping;
        // Queued replies count as well, so one queued reply followed by a held poll makes that
        // poll's batch "idle-2", and no two idle batches are alike.
        ++shared->served;
        if (!shared->queued.isEmpty())
            return shared->queued.takeFirst();
        Reply held = Reply::json(200, R"({"next_batch":"idle-)" + QByteArray::number(shared->served) + R"("})");
        held.held = true;
        return held;
    });
}

void SyncRoutes::push(Reply reply)
{
    // This only feeds later requests. A poll already held has its idle reply fixed, so release()
    // must end it before the client can come back for this one.
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->queued.append(std::move(reply));
}

void SyncRoutes::push(QByteArray body)
{
    push(Reply::json(200, std::move(body)));
}

void SyncRoutes::release()
{
    m_server.releaseHeld();
}

QList<RecordedRequest> SyncRoutes::requests() const
{
    // A copy made under the lock, so the caller can go through it while further polls arrive.
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->requests;
}

int SyncRoutes::overlapping() const
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->overlapping;
}

void installEmptyController(FixtureServer& server, int permissionLevel)
{
    server.reply("GET", "/api/v1/me",
                 Reply::json(200, R"({"name":"Alice","permissionLevel":)" + QByteArray::number(permissionLevel) + "}"));
    server.reply("GET", "/api/v1/humans", Reply::json(200, R"({"humans":[]})"));
    server.reply("GET", "/api/v1/managers", Reply::json(200, R"({"managers":[]})"));
    server.reply("GET", "/api/v1/teams", Reply::json(200, R"({"teams":[]})"));
    server.reply("GET", "/api/v1/workers", Reply::json(200, R"({"workers":[]})"));
    server.reply("GET", "/api/v1/tasks", Reply::json(200, R"({"tasks":[],"complete":true})"));
    server.reply("GET", "/api/v1/projects", Reply::json(200, R"({"projects":[]})"));
    server.reply("GET", "/api/v1/task-rooms/archived", Reply::json(200, R"({"rooms":[]})"));
}

} // namespace NBFixture
