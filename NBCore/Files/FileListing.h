#pragma once

#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/JSON/JSONValue.h"

#include <QList>

#include <optional>

namespace NBCore {

// One page of a person's files on the controller, with the key of the next page.
struct FilePage {
    struct Item {
        // "/"-separated within the owner's storage; files of the personal area begin with "files".
        QString path;
        std::optional<qint64> size;

        // The personal file the listed path names, or absent when the path is not a safe one below "files".
        std::optional<WorkspaceFile> file(const QString& owner) const;

        static Item fromJSON(const JSONObject& object);
    };

    QList<Item> entries;
    // Absent on the last page.
    std::optional<QString> nextKey;

    static FilePage fromJSON(const JSONObject& object);
};

// A plain directory listing.
struct Directory {
    struct Entry {
        QString name;
        QString type;
        std::optional<qint64> size;
        std::optional<QString> updatedAt;

        const QString& id() const { return name; }

        static Entry fromJSON(const JSONObject& object);
    };

    std::optional<QList<Entry>> entries;

    static Directory fromJSON(const JSONObject& object);
};

} // namespace NBCore
