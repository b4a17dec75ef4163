#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace Nembra {

// The DOI name of a link on the DOI resolver ("10.1000/182" of https://doi.org/10.1000/182), its
// percent escapes kept; none for any other link.
std::optional<QString> doiName(const QUrl& link);

// A work as Crossref's works API describes it. Decoding is strict: a value of the wrong type anywhere
// fails the whole reply; only absence and null leave an optional field empty.
struct Paper {
    struct Author {
        std::optional<QString> given;
        std::optional<QString> family;
        std::optional<QString> name;
        static Author fromJSON(const NBCore::JSONObject& object);
    };

    QList<QString> title;
    std::optional<QList<Author>> author;
    std::optional<QString> abstract;
    std::optional<QList<QString>> journal;
    std::optional<QHash<QString, QList<QList<qint64>>>> published;

    static Paper fromJSON(const NBCore::JSONObject& object);
    // The "message" of a works reply whose first title is not empty; throws DecodeError otherwise.
    static Paper fromReply(QByteArrayView body);

    // The journal and the year, those present, joined by " · ".
    QString publication() const;
    // Every author's name, or given and family names, joined by ", ".
    QString authors() const;
    // The abstract without its tags and with its white space folded; none without an abstract. Not a
    // sanitiser: it is shown as plain text.
    std::optional<QString> summary() const;
};

} // namespace Nembra
