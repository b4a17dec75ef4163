#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <mutex>
#include <optional>

namespace NBCore {
struct MatrixEvent;
}

namespace Nembra {

// One displayable step of an agent run, parsed from a run block ("dir.iruzud.run" "blocks").
// Making a step reads what its state and the run's counts need; its line (title, symbol, target and
// summary, which read the arguments) is read when first asked for, as a long run's list shows a few
// lines at a time. The step is an immutable value whose copies share that work, so a feed keeps the
// steps of each event instead of parsing them on every read.
class ToolActivity {
public:
    // A detail row: the block's key, its title and its value.
    struct Field {
        QString key;
        QString title;
        NBCore::JSONValue value;
        bool operator==(const Field&) const = default;
    };

    // `index` is the block's position in its run, counted from 0.
    ToolActivity(const NBCore::JSONObject& block, qsizetype index);

    // The steps of a run's blocks, numbered from 0.
    static QList<ToolActivity> steps(const QList<NBCore::JSONObject>& blocks);

    // "call-" and the tool call id, or the block type, "-" and the index.
    const QString& id() const { return d->id; }
    const NBCore::JSONObject& block() const { return d->block; }
    const QString& name() const { return d->name; }
    const QString& title() const { return line().title; }
    // The name of a system symbol image; views map it to an icon of their own.
    const QString& symbol() const { return line().symbol; }
    const QString& target() const { return line().target; }
    const QString& summary() const { return line().summary; }
    const QString& status() const { return d->status; }

    bool failed() const;
    bool running() const;
    bool waiting() const;
    bool call() const;
    QList<Field> fields() const;
    // Case-insensitive containment in the texts of the step and the display text of its fields.
    bool matches(const QString& query) const;
    // The texts a search looks in: the name, the line's title, target and summary, then each field's value.
    QStringList searchedTexts() const;
    // Whether a non-empty query is in one of the texts, ignoring case.
    static bool containsAny(const QStringList& texts, const QString& query);

    // The short duration label ("42ms", "≈1.5s"); absent without timing.
    std::optional<QString> elapsed() const;
    // The tooltip with the exact figures, in the given locale and time zone; absent without timing.
    std::optional<QString> elapsedHelp(const QLocale& locale = QLocale(),
                                       const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    // Fills in the times of an ended step from earlier versions of its message, when its displayed
    // version lacks them: `run` is the message's run id, `edits` its edit events earliest first and
    // `winning` the one displayed. Estimated times are marked "timing_estimated".
    static void recoverTiming(NBCore::JSONObject& block, const QString& run, const NBCore::MatrixEvent& original,
                              const QList<NBCore::MatrixEvent>& edits, const NBCore::MatrixEvent& winning);

    // Title and symbol of a tool action; the title is empty when none applies.
    struct Action {
        QString title;
        QString symbol;
        bool operator==(const Action&) const = default;
    };
    static Action action(const QString& tool, const QString& type, bool task, const QString& action);
    // Every symbol that action() can name, each once.
    static QStringList symbols();
    // The first non-blank first line among the candidates, trimmed, at most 100 characters.
    static QString firstLine(const QStringList& candidates);
    // The last component of a one-line path, at most 512 characters.
    static QString filename(const QString& path);

    bool operator==(const ToolActivity& other) const;

private:
    struct Timing {
        double start = 0;
        double end = 0;
        bool estimated = false;
    };
    struct Line {
        QString title;
        QString symbol;
        QString target;
        QString summary;
    };
    struct Data {
        QString id;
        NBCore::JSONObject block;
        QString type; // the block's own "type" text
        QString name;
        QString status;
        std::optional<Timing> timing;
        bool failedRunEnd = false;
        mutable std::once_flag lineRead;
        mutable Line line;
    };
    const Line& line() const;
    static std::optional<Timing> readTiming(const NBCore::JSONValue* interval, const NBCore::JSONValue* start,
                                            const NBCore::JSONValue* end, const NBCore::JSONValue* estimated);

    std::shared_ptr<const Data> d;
};

} // namespace Nembra
