#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace Nembra {

// A review report carried as one run block ("type" "review.report"): its round, verdict label and the
// usable issues, each id once.
struct ReviewReport {
    struct Issue {
        QString id;
        bool blocker = false;
        QString anchor;
        QString repro;
        QString owner;

        // "阻断" or "建议".
        QString label() const;
        // The anchor, else the id.
        QString title() const;
        bool operator==(const Issue&) const = default;
    };

    qint64 round = 0;
    // "通过", "需修订" or "受阻".
    QString verdict;
    QString title;
    QString summary;
    QList<Issue> issues;

    bool operator==(const ReviewReport&) const = default;

    // The "修复派单" text for the chosen issues, numbered in the given order, of the report message `message`.
    QString repairRequest(const QList<Issue>& chosen, const QString& message) const;

    // The report of a block, or none when the block is not a usable report.
    static std::optional<ReviewReport> parse(const NBCore::JSONObject& block);
};

} // namespace Nembra
