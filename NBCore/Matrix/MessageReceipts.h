#pragma once

#include "NBCore/Matrix/SmallMap.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

struct MatrixEvent;

// A reader in one thread: the key of a read position. `thread` is "" for an unthreaded receipt.
struct ReaderThread {
    QString user;
    QString thread;

    bool operator==(const ReaderThread&) const = default;
};

inline size_t qHash(const ReaderThread& key, size_t seed = 0)
{
    return qHashMulti(seed, key.user, key.thread);
}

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
    // Reader and thread → event id of the reader's read receipt there: one flat table, as most readers of
    // a large room hold a single position.
    SmallMap<ReaderThread, QString> positions = {};

    // Records what one event of room `room` says; events that do not qualify change nothing.
    void ingest(const MatrixEvent& event, const QString& room);
};

} // namespace NBCore

Q_DECLARE_TYPEINFO(NBCore::ReaderThread, Q_RELOCATABLE_TYPE);
