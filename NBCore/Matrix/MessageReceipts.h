#pragma once

#include "NBCore/Matrix/SmallMap.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

struct MatrixEvent;

// A room's evidence of who received or read which message and how agent runs answered a supplement.
// It only records; the reader queries weigh the evidence. Entries are never deleted: a redaction adds the
// redacted id to `removed`, which every query skips, so the order of a receipt and its redaction is free.
struct MessageReceipts {
    struct Evidence {
        // The reader: sender of the receipt or acknowledgement.
        QString sender;
        // "read" (or an accepted acknowledgement) rather than "received".
        bool read = false;
        // For an accepted acknowledgement, the run that accepted.
        std::optional<QString> run;
    };

    struct Rejection {
        QString agent;
        QString run;
        std::optional<QString> reason;
    };

    // Message event id → receipt event id → evidence.
    QHash<QString, QHash<QString, Evidence>> evidence = {};
    // Rejected request event id → acknowledgement event id → rejection.
    QHash<QString, QHash<QString, Rejection>> rejections = {};
    // Ids of events known to be redacted.
    QSet<QString> removed = {};
    // User id → thread key ("" for an unthreaded receipt) → event id of the user's read receipt.
    SmallMap<QString, SmallMap<QString, QString>> positions = {};

    // Records what one event of room `room` says; events that do not qualify change nothing.
    void ingest(const MatrixEvent& event, const QString& room);
};

} // namespace NBCore
