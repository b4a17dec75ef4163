/*
 * Converts team files and saved copies between path components, shown names, storage keys and hash
 * values. A saved copy is stored as a UUID, a hyphen and the original name; savedName recognises
 * that form, and displayName falls back to the plain last component when it does not apply.
 */
#include "NBCore/APIClient/TeamFile.h"

#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/Team/Team.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>

namespace NBCore {

namespace {

constexpr int uuidLength = 36;

} // namespace

QString rawValue(SaveDirectory directory)
{
    switch (directory) {
    case SaveDirectory::Chat: return QStringLiteral("聊天附件");
    case SaveDirectory::Task: return QStringLiteral("任务文件");
    }
    return {};
}

std::optional<SaveDirectory> saveDirectory(const QString& raw)
{
    // Compares against rawValue so both directions share one spelling; a new directory must be
    // added to this list as well as to the switch.
    for (SaveDirectory directory : {SaveDirectory::Chat, SaveDirectory::Task}) {
        if (raw == rawValue(directory))
            return directory;
    }
    return std::nullopt;
}

std::optional<QString> savedName(const QStringList& components)
{
    if (components.size() != 2 || !saveDirectory(components.first()))
        return std::nullopt;
    // Counted in user-perceived characters: a "-" carrying a combining mark is not the separator.
    const QString& stored = components.last();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stored);
    qsizetype uuidEnd = -1;
    qsizetype separatorEnd = -1;
    int count = 0;
    // Stops at the 38th character, which is enough to prove that a name follows the hyphen.
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == uuidLength)
            uuidEnd = graphemes.position();
        else if (count == uuidLength + 1)
            separatorEnd = graphemes.position();
        else if (count > uuidLength + 1)
            break;
    }
    // Counts are characters but positions are UTF-16 units, so requiring 36 and 37 to agree rules
    // out wider characters in the prefix. A stored name that ends at the hyphen has a count of 37
    // and is refused.
    if (count <= uuidLength + 1 || uuidEnd != uuidLength || separatorEnd != uuidLength + 1
        || stored.at(uuidLength) != QLatin1Char('-'))
        return std::nullopt;
    const QStringView uuidText = QStringView(stored).left(uuidLength);
    // isNull is true both for malformed text and for the all-zero UUID, so the latter is let
    // through by its spelling.
    if (QUuid::fromString(uuidText).isNull() && uuidText != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return stored.mid(uuidLength + 1);
}

QString TeamFile::name() const
{
    return components.isEmpty() ? QString() : components.last();
}

QString TeamFile::key() const
{
    return components.join(QLatin1Char('/'));
}

QString TeamFile::id() const
{
    return root + key() + (directory ? QStringLiteral("/") : QString());
}

QString TeamFile::displayName() const
{
    if (directory)
        return name();
    return savedName(components).value_or(name());
}

bool TeamFile::valid(QStringView segment)
{
    return WorkspaceFile::safeName(segment)
        && std::none_of(segment.begin(), segment.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool TeamFile::valid(const QStringList& segments)
{
    // An empty list passes, which stands for the root folder; code that needs a file must test for
    // emptiness itself.
    return std::all_of(segments.cbegin(), segments.cend(), [](const QString& segment) { return valid(segment); });
}

QString TeamFile::rootOf(const Team& team)
{
    return QStringLiteral("teams/") + team.title() + QStringLiteral("/shared/");
}

size_t qHash(const TeamFile& file, size_t seed)
{
    // has_value is hashed beside the size so that an unknown size and a size of 0 feed different
    // input to the hash. Hash only fields that operator== compares, or equal files could get
    // different hashes.
    return qHashMulti(seed, file.team, file.root, file.components, file.directory, file.size.has_value(),
                      file.size.value_or(0));
}

} // namespace NBCore
