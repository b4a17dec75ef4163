#include "Nembra/Feed/ToolActivity.h"

#include <QDateTime>

#include <cmath>

namespace Nembra {

namespace {

using NBCore::JSONObject;

// An instant of epoch milliseconds as "HH:mm:ss.SSS" in the zone; empty when no date holds it.
QString clockTime(double milliseconds, const QTimeZone& zone)
{
    const std::optional<qint64> whole = NBCore::exactInteger(std::floor(milliseconds));
    if (!whole)
        return QString();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(*whole, zone);
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss.zzz")) : QString();
}

// At most three fraction digits, trailing zeros dropped, no grouping.
QString figure(double duration, const QLocale& locale)
{
    QLocale shown = locale;
    shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
    // Rounding by scaling is exact enough while the scaled value keeps its fraction bits; a larger
    // duration has no fraction digits left to show.
    const double scaled = duration * 1000;
    const double rounded = std::fabs(scaled) < 9007199254740992.0 ? std::round(scaled) / 1000 : duration;
    return shown.toString(rounded, 'f', QLocale::FloatingPointShortest);
}

} // namespace

std::optional<ToolActivity::Timing> ToolActivity::readTiming(const NBCore::JSONValue* interval,
                                                             const NBCore::JSONValue* start,
                                                             const NBCore::JSONValue* end,
                                                             const NBCore::JSONValue* estimated)
{
    const auto number = [](const NBCore::JSONValue* value) { return value ? value->number() : std::nullopt; };
    // A duration must be a finite positive number: two far-apart huge times overflow to infinity.
    if (const std::optional<double> step = number(interval); step && *step > 0)
        return Timing{0, *step, false};
    const std::optional<double> from = number(start);
    const std::optional<double> to = number(end);
    if (from && to && *from < *to && std::isfinite(*to - *from))
        return Timing{*from, *to, estimated && estimated->boolean() == true};
    return std::nullopt;
}

std::optional<QString> ToolActivity::elapsed() const
{
    if (!d->timing)
        return std::nullopt;
    const double duration = d->timing->end - d->timing->start;
    const QString prefix = d->timing->estimated ? QStringLiteral("≈") : QString();
    if (duration < 1)
        return prefix + QStringLiteral("<1ms");
    if (duration < 100)
        return prefix + QString::number(int(duration)) + QStringLiteral("ms");
    return prefix + QString::number(duration / 1000, 'f', 1) + u's';
}

std::optional<QString> ToolActivity::elapsedHelp(const QLocale& locale, const QTimeZone& zone) const
{
    if (!d->timing)
        return std::nullopt;
    const Timing& timing = *d->timing;
    const QString number = figure(timing.end - timing.start, locale);
    if (d->block.contains(u"step_interval_ms"))
        return QStringLiteral("距上一步结束 ") + number + QStringLiteral(" ms");
    return (timing.estimated ? QStringLiteral("估算耗时") : QStringLiteral("耗时")) + u' ' + number
        + QStringLiteral(" ms\n开始 ") + clockTime(timing.start, zone) + QStringLiteral("\n结束 ")
        + clockTime(timing.end, zone);
}

} // namespace Nembra
