#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QString>

#include <optional>

namespace NBCore {

// What the user may ask of an agent's context; the raw texts are the controller's path segments.
enum class ContextAction { Compact, Cancel };

QString rawValue(ContextAction action);
// Exactly "compact" or "cancel", case-sensitive.
std::optional<ContextAction> contextAction(const QString& rawValue);

// How full a context window is, from least to most.
enum class ContextBand { Green, Yellow, Orange, Red };

// The controller's report of an agent's context window. The field names are the wire names.
struct ChatContextUsage {
    QString status;
    std::optional<qint64> used_tokens;
    std::optional<qint64> window_tokens;
    std::optional<bool> read_only;

    // A compaction is waiting or running.
    bool pending() const;
    // The user may start a compaction.
    bool canOptimize() const;
    // The filled share, not capped at 1; absent when the numbers cannot give one.
    std::optional<double> fraction() const;
    std::optional<ContextBand> band() const;
    // "12.3K / 200K · 6.2%", formatted for en_US whatever the user's locale.
    std::optional<QString> summary() const;

    static ChatContextUsage fromJSON(const JSONObject& object);

    bool operator==(const ChatContextUsage&) const = default;
};

} // namespace NBCore
