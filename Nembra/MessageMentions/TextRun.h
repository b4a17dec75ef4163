#pragma once

#include <QList>
#include <QString>

namespace Nembra {

// One run of a message's inline text with the formatting it carries. The writer turns runs into rich
// text; nothing else in a run can reach the text view.
struct TextRun {
    QString text = QString();
    bool strong = false;
    bool emphasis = false;
    bool strike = false;
    bool code = false;
    // The link target exactly as the sender wrote it; empty outside links.
    QString link = QString();
    // The user id of a resolved mention; only the mention scan sets it.
    QString mention = QString();

    bool sameFormat(const TextRun& other) const
    {
        return strong == other.strong && emphasis == other.emphasis && strike == other.strike &&
               code == other.code && link == other.link && mention == other.mention;
    }
    bool operator==(const TextRun&) const = default;
};

using TextRuns = QList<TextRun>;

} // namespace Nembra
