#pragma once

#include "NBCore/APIClient/Cancellation.h"
#include "NBCore/SquadCatalog/SquadTemplate.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

// The squad catalogue on the product's skills site, and the whole-text pattern tests that it shares with
// the secure-input checks.
namespace NBCore::SquadCatalog {

// True when the regular expression matches all of the value: start and very end of input (a trailing
// line feed does not match), every alternative anchored, case-sensitive.
bool matches(const QString& value, const QString& pattern);

// 1 to 10 characters: a lower-case letter, then lower-case letters, digits or "-", not ending in "-".
bool teamName(const QString& value);
// 1 to 128 ASCII letters, digits and "._:/-", starting with a letter or digit.
bool modelName(const QString& value);

// The usable squad ids of an index file "squads.json", in index order: the first 16 entries, strings
// only, valid ids only, each once. Throws DecodeError for bytes that are not a JSON object and
// APIError::invalidResponse for an index of another version or without its list.
QStringList ids(QByteArrayView index);

// The template of a "manifest.json" fetched for `id`. A manifest is taken whole or not at all: any
// rule broken throws (DecodeError for bytes that are not JSON, APIError::invalidResponse otherwise).
SquadTemplate parse(QByteArrayView manifest, const QString& id);

// "owner/name" of a repository typed as that or as its address on the code host; nothing otherwise.
std::optional<QString> repository(const QString& text, const SquadSettings& settings = {});

// Fetches an absolute URL's body; throws on any failure. Called for several URLs at once.
using Fetch = std::function<QCoro::Task<QByteArray>(QUrl)>;

// The templates whose manifests arrived valid within one deadline for the whole catalogue, in index
// order. Never throws: a failed index means an empty catalogue, a failed manifest leaves its squad out.
QCoro::Task<QList<SquadTemplate>> load(Fetch fetch, SquadSettings settings = {},
                                       std::chrono::milliseconds deadline = std::chrono::seconds(8));

// The same over a session of its own that sends no token and no cookie, follows no redirect and reads
// at most 32 KiB a file; empty without a catalogue address. A cancelled `cancellation` aborts every
// fetch still running, and the catalogue comes back empty; the fetches that miss the deadline are
// aborted as the load returns.
QCoro::Task<QList<SquadTemplate>> load(SquadSettings settings = {}, std::shared_ptr<Cancellation> cancellation = nullptr,
                                       std::chrono::milliseconds deadline = std::chrono::seconds(8));

} // namespace NBCore::SquadCatalog
