#include "NBCore/Tasks/TaskEvent.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace NBCore::TaskEvent {

// Calendar date, "T", time of day, optional fraction, zone; a space for the "T" and lower-case
// letters are accepted as well, since they mean the same time.
std::optional<double> dateTime(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?(?:([Zz])|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    if (!day.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    double seconds = double(day.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400.0 + hour * 3600 + minute * 60 + second;
    if (match.hasCaptured(7))
        seconds += match.captured(7).prepend(u'0').toDouble();
    if (match.hasCaptured(9)) {
        const int offsetHours = number(10), offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        const double offset = offsetHours * 3600.0 + offsetMinutes * 60.0;
        seconds += match.capturedView(9) == u"+" ? -offset : offset;
    }
    return seconds;
}

std::optional<double> date(const std::optional<JSONValue>& value)
{
    if (!value)
        return std::nullopt;
    std::optional<double> seconds;
    if (const QString* text = value->stringPtr())
        seconds = dateTime(*text);
    else if (const std::optional<double> milliseconds = value->number(); milliseconds && std::isfinite(*milliseconds))
        seconds = *milliseconds / 1000.0;
    if (seconds && *seconds > 0)
        return seconds;
    return std::nullopt;
}

} // namespace NBCore::TaskEvent
