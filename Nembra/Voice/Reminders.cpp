/*
 * Reads and writes an assistant's reminder settings as JSON and converts between the minutes a
 * user edits and the whole seconds the controller keeps. Typed text passes through readMinutes()
 * and ReminderContext::changes() into a PUT, and the reply to a read or a write becomes a
 * ReminderContext only once validated() accepts it. The owner and revision of that reply go out
 * with the next change.
 */
#include "Nembra/Voice/Reminders.h"

#include "NBCore/APIClient/APIError.h"
#include "Nembra/Requests/RequestHelpers.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace Nembra {

using NBCore::APIError;
using NBCore::JSONObject;
using NBCore::JSONValue;

std::optional<JSONObject> ReminderContext::changes(bool on, double minutes) const
{
    // The range is tested in the negative so that NaN, which fails both comparisons, is refused
    // too.
    if (!(minutes >= 0.5 && minutes <= 525600))
        return std::nullopt;
    // Seconds are rounded to whole ones: 0.51 minutes is 30.6 seconds and is sent as 31.
    return JSONObject{{QStringLiteral("owner"), owner},
                      {QStringLiteral("revision"), revision},
                      {QStringLiteral("enabled"), on},
                      {QStringLiteral("everySeconds"), std::round(minutes * 60)}};
}

namespace Reminders {

namespace {

// Kept out of the coroutine: g++ 12 cannot put string literals' arrays into a coroutine frame.
QStringList contextPath()
{
    return {QStringLiteral("assistant"), QStringLiteral("context")};
}

QString methodFor(const std::optional<JSONObject>& changes)
{
    return changes ? QStringLiteral("PUT") : QStringLiteral("GET");
}

} // namespace

std::optional<double> readMinutes(const QString& text)
{
    // The pattern shuts out what from_chars would also take ("inf", "nan", hex); from_chars takes no "+".
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    QByteArray latin = text.toLatin1();
    if (latin.startsWith('+'))
        latin.remove(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    // Refuses what the pattern lets through: "1e999" overflows a double, and a final line break,
    // which "$" tolerates, is left unread.
    if (error != std::errc() || end != latin.constData() + latin.size())
        return std::nullopt;
    return value;
}

QString minutesText(qint64 seconds)
{
    if (seconds % 60 == 0)
        return QString::number(seconds / 60);
    // 100 seconds give "1.6666666666666667", which times 60 rounds back to 100. to_chars writes no
    // terminating null, so the length comes from its end pointer.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(seconds) / 60);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

ReminderContext validated(const JSONObject& reply, const QString& room, const QString& user,
                          const std::optional<JSONObject>& changes)
{
    using RequestHelpers::text;
    const auto refuse = [] { return APIError::invalidResponse(); };
    if (room.isEmpty() || text(reply, u"roomId") != room || text(reply, u"recipient") != user)
        throw refuse();
    const QString owner = text(reply, u"owner");
    const QString* revision = reply.stringPtr(u"revision");
    const JSONObject* context = reply.objectPtr(u"context");
    // The revision only has to be a string; an empty one passes, unlike an empty owner.
    if (owner.isEmpty() || !revision || !context)
        throw refuse();
    const JSONValue* enabled = context->find(u"enabled");
    const JSONValue* every = context->find(u"everySeconds");
    if (!enabled || !enabled->isBool() || !every)
        throw refuse();
    const std::optional<double> number = every->number();
    // A value that is no number, or has no exact integer, becomes 0. That is below the shortest
    // interval, so the range check refuses it as well.
    const qint64 seconds = number ? NBCore::exactInteger(*number).value_or(0) : 0;
    if (seconds < ReminderContext::shortest || seconds > ReminderContext::longest)
        throw refuse();
    // A write succeeds only if the reply repeats the owner, switch and interval sent. The revision
    // is not compared; the reply's own is kept for the next change.
    if (changes) {
        const auto same = [](const JSONValue* a, const JSONValue* b) { return a && b && *a == *b; };
        const JSONValue sentOwner = owner;
        if (!same(changes->find(u"owner"), &sentOwner) || !same(changes->find(u"enabled"), enabled) ||
            !same(changes->find(u"everySeconds"), every))
            throw refuse();
    }
    return {owner, *revision, *enabled->boolean(), seconds};
}

QCoro::Task<ReminderContext> reminders(NBCore::APIClient& api, NBCore::AccountSession account, ReminderScope scope,
                                       QString room, std::optional<JSONObject> changes)
{
    const JSONObject reply =
        co_await RequestHelpers::controllerJSON(api, account, contextPath(), scope.query(), methodFor(changes), changes);
    co_return validated(reply, room, account.userID(), changes);
}

} // namespace Reminders

} // namespace Nembra
