#pragma once

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/NetworkError.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <QElapsedTimer>


#include <gtest/gtest.h>

namespace NBTest {

// The APIError's kind, status and message, for one-line comparisons.
struct Failure {
    NBCore::APIError::Kind kind;
    int status = 0;
    QString message;
    bool operator==(const Failure&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Failure& failure)
{
    return out << int(failure.kind) << " " << failure.status << " " << failure.message.toStdString();
}

template <typename T>
std::optional<Failure> apiFailure(QCoro::Task<T>&& task)
{
    const std::optional<NBCore::APIError> error = errorOf<NBCore::APIError>(std::move(task));
    if (!error)
        return std::nullopt;
    return Failure{error->kind(), error->status(), error->message()};
}

inline Failure httpFailure(int status, const QString& message)
{
    return Failure{NBCore::APIError::Kind::Http, status, message};
}

inline Failure invalidAddress()
{
    return Failure{NBCore::APIError::Kind::InvalidAddress, 0, QString()};
}

inline Failure invalidResponse()
{
    return Failure{NBCore::APIError::Kind::InvalidResponse, 0, QString()};
}

// A signed-in account whose homeserver and controller are the fixture deployment, and a client with
// short limits so that a fault never stalls a test.
class EndpointTest : public ::testing::Test {
protected:
    // Before the members: a network session made without an application connects to a null one.
    static void SetUpTestSuite() { ensureCoreApplication(); }

    NBCore::AccountSession account() const
    {
        const NBCore::ServerAddress address(server.origin());
        return NBCore::AccountSession(address, address, QStringLiteral("tok"), QStringLiteral("@alice:hs"));
    }

    NBCore::AccountSession connected(const QString& matrixToken = QStringLiteral("dash-token")) const
    {
        NBCore::AccountSession session = account();
        session.setDashboard(NBCore::DashboardAccess{QUuid::createUuid(), QStringLiteral("nb_dash_sess=s1"), matrixToken});
        return session;
    }

    // The one request the server received.
    NBFixture::RecordedRequest onlyRequest() const
    {
        const QList<NBFixture::RecordedRequest> requests = server.requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.value(0);
    }

    QList<QByteArray> targets() const
    {
        QList<QByteArray> result;
        for (const NBFixture::RecordedRequest& request : server.requests())
            result.append(request.method + ' ' + request.target);
        return result;
    }

    NBFixture::FixtureServer server;
    NBCore::APIClient client{std::make_shared<NBCore::NetworkSession>(
        NBCore::NetworkSession::Limits{std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)})};
};

} // namespace NBTest
