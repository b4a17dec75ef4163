#pragma once

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// What the parts of the demo deployment share: its people and rooms, and the makers of its events.
namespace NBFixture::DemoSeed {

class Homeserver;

inline const QString me = QStringLiteral("@demo:nembra.local");
inline const QString nembra = QStringLiteral("@nembra:nembra.local");
inline const QString productLead = QStringLiteral("@product-lead:nembra.local");
inline const QString growthLead = QStringLiteral("@growth-lead:nembra.local");
inline const QString coder = QStringLiteral("@coder:nembra.local");
inline const QString mia = QStringLiteral("@mia:nembra.local");
inline const QString defaultManager = QStringLiteral("@manager:nembra.local");

inline const QString assistantRoom = QStringLiteral("!assistant:nembra.local");
inline const QString productGroup = QStringLiteral("!product-group:nembra.local");
inline const QString productLeadRoom = QStringLiteral("!product-lead:nembra.local");
inline const QString growthGroup = QStringLiteral("!growth-group:nembra.local");
inline const QString growthLeadRoom = QStringLiteral("!growth-lead:nembra.local");
inline const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");
inline const QString invitedRoom = QStringLiteral("!design-review:nembra.local");
inline const QString archivedTaskRoom = QStringLiteral("!q2-retro:nembra.local");
inline const QString archivedEmptyRoom = QStringLiteral("!spring-campaign:nembra.local");
inline const QString managerRoom = QStringLiteral("!manager:nembra.local");
// The model connection the default Manager asks the user to set up.
// The PDF kept with the demo's documents that the product group's file message offers.
inline const QString onboardingPlan = QStringLiteral("onboarding-plan.pdf");
inline const QString secureInputID = QStringLiteral("5e1f0c2a9b7d4e3f8a6b1c0d2e4f6a8b");

QJsonObject event(const QString& type, const QString& sender, qint64 ts, QJsonObject content,
                  std::optional<QString> stateKey = std::nullopt);
QJsonObject message(const QString& sender, qint64 ts, const QString& body, QJsonObject extra = {});

struct Member {
    QString id;
    QString name;
};

QJsonArray roomState(const QString& name, const QList<Member>& members, qint64 ts);
QJsonObject joined(const QJsonArray& state, const QJsonArray& timeline, int unread = 0, int highlights = 0);

QByteArray compact(const QJsonObject& object);
bool authorised(const RecordedRequest& request, const SignInRoutes& signIn);
Reply unauthorised();

// The state of the archived rooms, which the user has left: served when such a room is opened.
QHash<QString, QJsonArray> archivedRoomStates(qint64 now);

// How many older messages the growth group holds before its first timeline, reached by paging only.
inline constexpr int growthHistory = 360;
// The first of them, which a search for "项目启动" finds.
inline const QString growthKickoff = QStringLiteral("$history-0");
// The rooms' older history, oldest first.
QHash<QString, QJsonArray> seededHistory(qint64 now);

// The largest upload the media repository takes, which it advertises, in bytes.
inline constexpr qint64 uploadLimit = 50 * 1024 * 1024;

// The rooms' services beside their history: pictures, the media repository (the chats' images and files
// and what the user uploads), a paper record, context windows, the Manager's secure input, and the
// readers popover's receipts.
void installPictures(FixtureServer& server);
void installMedia(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn);
void installPaperRecord(FixtureServer& server);
void installContextUsage(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn);
void installSecureInput(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now);
void installReceipts(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now);

// Every task of the demo: the board's and the finished ones whose outputs fill the file library.
QJsonArray demoTasks(qint64 now);
// The board, its projects and workflows, the task details and the actions that change them.
// `homeserver` serves the rooms' state.
void installBoard(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now,
                  const std::shared_ptr<Homeserver>& homeserver);

} // namespace NBFixture::DemoSeed
