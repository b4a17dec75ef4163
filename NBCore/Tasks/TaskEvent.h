#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace NBCore {

// One displayable step of a task's life, from a history entry of its metadata record or of one of its
// workflow nodes' records.
class TaskEvent {
public:
    // The workflow node whose record held the entry; none for the task's own record.
    std::optional<QString> nodeID;
    // Seconds since 1970 with their fraction.
    double time = 0;
    QString label;
    std::optional<QString> actor;
    std::optional<QString> note;

    // The node id (or ""), "/", the entry's position in its history; -1 and -2 for the creation and
    // completion events made from the record's own times.
    QString id() const;

    // The events of the task's record and of its nodes' records (by node id), newest first; on equal
    // times the task's own first, then by node id, then by sequence and position, larger first.
    static QList<TaskEvent> timeline(const JSONObject& root, const QHash<QString, JSONObject>& nodes);
    // The events of one record in entry order, then the creation and completion events it lacks.
    static QList<TaskEvent> events(const JSONObject& record, const std::optional<QString>& node);

    // The time of a task's "created_at" or "completed_at" or a history entry's "ts", in seconds since
    // 1970 with its fraction: an ISO 8601 date-time text (with or without fractional seconds, with a zone)
    // or a number of milliseconds. Nothing for any other value and for times not after 1970; numbers are
    // never read as seconds.
    static std::optional<double> date(const std::optional<JSONValue>& value);
    // How a date-time text may be written: `exact` takes only an upper-case "T" and "Z"; `lenient` also
    // takes a space or "t" for the "T" and "z" for the "Z", which mean the same time.
    enum class Form { exact, lenient };
    // The same reading of a date-time text alone, whatever its year.
    static std::optional<double> dateTime(const QString& text, Form form);

private:
    TaskEvent(std::optional<QString> node, double time, QString label, std::optional<QString> actor,
              std::optional<QString> note, qsizetype index, qint64 order);

    qsizetype m_index = 0;
    qint64 m_order = 0;
};

} // namespace NBCore
