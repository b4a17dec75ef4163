/*
 * Works out how long a tool step took and turns it into text. A finished block that lacks usable
 * times gets them from earlier versions of the same message: either times one of them already
 * held, or an estimate between two message timestamps. Reading then reduces the block's values to
 * one start and end pair, and the two display methods work from that pair alone, so both stay
 * empty when no valid timing was found. Times and durations are in milliseconds throughout.
 */
#include "Nembra/Feed/ToolActivity.h"

#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Content/FeedContent.h"

#include <QDateTime>

#include <cmath>

namespace Nembra {

namespace {

using NBCore::JSONObject;
using NBCore::JSONValue;

// An instant of epoch milliseconds as "HH:mm:ss.SSS" in the zone; empty when no date holds it.
QString clockTime(double milliseconds, const QTimeZone& zone)
{
    // Fractions are floored first because only a whole number can become a qint64: 1500.9 is shown
    // as the instant 1500.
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
    // For example 1234.5678 scales to 1234567.8, rounds to 1234568 and comes back as 1234.568.
    const double rounded = std::fabs(scaled) < 9007199254740992.0 ? std::round(scaled) / 1000 : duration;
    // The shortest form drops trailing zeros, so 1200 stays "1200" and 0.5 stays "0.5", with the
    // decimal sign of the locale.
    return shown.toString(rounded, 'f', QLocale::FloatingPointShortest);
}

// Both times must be numbers and the end strictly later; equal times count as no timing, so such a
// block is still open to recovery.
bool hasTimes(const JSONObject& block)
{
    const std::optional<double> start = block.number(u"started_at");
    const std::optional<double> end = block.number(u"finished_at");
    return start && end && *end > *start;
}

// The last block of the version's run `run` that belongs to the tool call `call`.
std::optional<JSONObject> earlierBlock(const NBCore::MatrixEvent& version, const QString& run, const QString& call)
{
    // An edit carries its full replacement under m.new_content; the original message has no such
    // object and is read directly.
    const std::optional<JSONObject> edited = version.content().object(u"m.new_content");
    const JSONObject& content = edited ? *edited : version.content();
    const std::optional<JSONObject> runContent = content.object(u"dir.iruzud.run");
    if (!runContent || FeedContent::text(*runContent, u"run_id") != run)
        return std::nullopt;
    // Searched from the back, so when several blocks share a call id the latest one wins.
    const QList<JSONObject> blocks = FeedContent::rows(*runContent, u"blocks");
    for (auto it = blocks.crbegin(); it != blocks.crend(); ++it) {
        if (FeedContent::text(*it, u"tool_call_id") == call)
            return *it;
    }
    return std::nullopt;
}

} // namespace

// Fills in the times of a finished block in place, from older versions of its message. The block
// is left untouched if its run id is empty, its status is not a finished one, it already has valid
// times, or no older version helps.
void ToolActivity::recoverTiming(JSONObject& block, const QString& run, const NBCore::MatrixEvent& original,
                                 const QList<NBCore::MatrixEvent>& edits, const NBCore::MatrixEvent& winning)
{
    static const QStringList ended = {QStringLiteral("succeeded"), QStringLiteral("failed"), QStringLiteral("success"),
                                      QStringLiteral("completed"), QStringLiteral("error")};
    static const QStringList unfinished = {QStringLiteral("running"), QStringLiteral("pending"),
                                           QStringLiteral("in_progress")};
    if (run.isEmpty() || !ended.contains(FeedContent::text(block, u"status")) || hasTimes(block))
        return;
    const QString call = FeedContent::text(block, u"tool_call_id");
    const double shownAt = winning.timestamp();
    // The edits go in from last to first and the original comes at the end, so the walk below
    // depends on the edits arriving oldest first. The list holds pointers into the caller's
    // arguments and must not outlive this call.
    QList<const NBCore::MatrixEvent*> versions;
    versions.reserve(edits.size() + 1);
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        versions.append(&*it);
    versions.append(&original);

    // From the latest earlier version backwards: an estimate starts when the step was last seen running.
    for (const NBCore::MatrixEvent* version : versions) {
        // Strictly older only: this leaves out the winning version itself, and with it an estimate
        // of zero length.
        if (!(version->timestamp() < shownAt))
            continue;
        const std::optional<JSONObject> earlier = earlierBlock(*version, run, call);
        if (!earlier)
            continue;
        // Times an older version already had are preferred to an estimate made here. The estimated
        // flag is copied or removed along with them, so it describes the copied pair and not what
        // the block held before.
        if (hasTimes(*earlier)) {
            block.insert(QStringLiteral("started_at"), *earlier->find(u"started_at"));
            block.insert(QStringLiteral("finished_at"), *earlier->find(u"finished_at"));
            if (const JSONValue* estimated = earlier->find(u"timing_estimated"))
                block.insert(QStringLiteral("timing_estimated"), *estimated);
            else
                block.remove(u"timing_estimated");
            return;
        }
        // For example, a version from 5000 that shows the step running and a winning version from
        // 8200 give an estimate of 3200 ms. An older version that had finished without times
        // matches neither case, and the search goes on further back.
        if (unfinished.contains(FeedContent::text(*earlier, u"status")) && version->timestamp() > 0) {
            block.insert(QStringLiteral("started_at"), version->timestamp());
            block.insert(QStringLiteral("finished_at"), shownAt);
            block.insert(QStringLiteral("timing_estimated"), true);
            return;
        }
    }
}

// A positive step interval takes precedence and is stored as 0 to its length, so its start is not
// a clock time. Otherwise start and end are needed, and the result counts as estimated only if the
// flag is the boolean true.
std::optional<ToolActivity::Timing> ToolActivity::readTiming(const NBCore::JSONValue* interval,
                                                             const NBCore::JSONValue* start,
                                                             const NBCore::JSONValue* end,
                                                             const NBCore::JSONValue* estimated)
{
    // A missing value and a value that is no number both come out as empty.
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
    // Whole milliseconds are cut off, not rounded: 99.9 gives "99ms". From 100 on the text is in
    // seconds with one digit, so 3200 gives "3.2s", or "≈3.2s" for an estimate.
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
    // An interval has no start or end instant to show, so this text stops after the length.
    if (d->block.contains(u"step_interval_ms"))
        return QStringLiteral("距上一步结束 ") + number + QStringLiteral(" ms");
    return (timing.estimated ? QStringLiteral("估算耗时") : QStringLiteral("耗时")) + u' ' + number
        + QStringLiteral(" ms\n开始 ") + clockTime(timing.start, zone) + QStringLiteral("\n结束 ")
        + clockTime(timing.end, zone);
}

} // namespace Nembra
