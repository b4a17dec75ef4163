#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

// A reviewer's structured report: a round, a verdict and the issues found.
struct ReviewReport {
    struct Issue {
        QString id;
        QString severity; // display label: "阻断" or "建议"
        QString anchor;
        std::optional<QString> repro;
        std::optional<QString> owner;

        bool operator==(const Issue&) const = default;
    };

    double round = 1;
    QString verdict; // display label
    QString title;
    std::optional<QString> summary;
    std::optional<QString> projectID;
    QList<Issue> issues; // never empty

    // The report carried by a message content, or nothing when the content is not one.
    static std::optional<ReviewReport> read(const JSONObject& content);

    qsizetype blockers() const;
    QString roundLabel() const;
    // The text of a dispatch message asking for the selected issues to be repaired; nothing when no
    // issue of the report is selected.
    std::optional<QString> repairText(const QSet<QString>& selected, const QString& event) const;

    bool operator==(const ReviewReport&) const = default;
};

} // namespace NBCore
