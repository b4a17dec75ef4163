#pragma once

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/AccountSession.h"
#include "Nembra/Workspace/Conversation.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace Nembra {

// An assistant's proactive-reminder settings as the controller last answered them.
struct ReminderContext {
    static constexpr qint64 shortest = 30;
    static constexpr qint64 longest = 31'536'000;

    // Opaque to the client; sent back unchanged with a change.
    QString owner;
    QString revision;
    bool enabled = false;
    qint64 seconds = 0;

    // The PUT body for the switch and the minutes; none when the minutes lie outside 0.5 to 525600.
    std::optional<NBCore::JSONObject> changes(bool enabled, double minutes) const;

    bool operator==(const ReminderContext&) const = default;
};

namespace Reminders {

// The minutes a user typed: exactly one decimal number in the C locale ("1e1" reads as 10), with no blank
// around it; none for anything else.
std::optional<double> readMinutes(const QString& text);
// The seconds as minutes: an integer when they divide by 60, else the shortest text that reads back as
// the same double, so that saving it unchanged gives the same seconds.
QString minutesText(qint64 seconds);

// The settings of a reply, checked against the room shown, the signed-in user and, for a change, the
// change sent. Throws APIError::invalidResponse at the first rule that fails.
ReminderContext validated(const NBCore::JSONObject& reply, const QString& room, const QString& user,
                          const std::optional<NBCore::JSONObject>& changes);

// Reads the settings (no changes) or writes them (a change set from ReminderContext::changes).
QCoro::Task<ReminderContext> reminders(NBCore::APIClient& api, NBCore::AccountSession account, ReminderScope scope,
                                       QString room, std::optional<NBCore::JSONObject> changes);

} // namespace Reminders

} // namespace Nembra
