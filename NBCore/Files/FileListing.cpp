/*
 * Decodes the controller's file listings and turns listed personal paths into workspace files. A
 * page must have its entries, whereas a plain directory may lack them.
 */
#include "NBCore/Files/FileListing.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

using Decoding::optional;
using Decoding::required;

std::optional<WorkspaceFile> FilePage::Item::file(const QString& owner) const
{
    const QStringList components = path.split(u'/');
    if (components.size() < 2 || components.first() != u"files")
        return std::nullopt;
    // Every component is tested, so an empty one, as in "files//a.txt", or a ".." rejects the
    // whole path.
    for (const QString& component : components) {
        if (!WorkspaceFile::safeName(component))
            return std::nullopt;
    }
    // Drops the leading "files" and the file name: "files/docs/a.txt" gives the folder "docs", and
    // "files/a.txt" gives an empty folder list.
    const QStringList folder = components.mid(1, components.size() - 2);
    return WorkspaceFile(components.last(), WorkspaceFile::PersonalSource{owner, folder}, size);
}

FilePage::Item FilePage::Item::fromJSON(const JSONObject& object)
{
    return {required<QString>(object, u"path"), optional<qint64>(object, u"size")};
}

FilePage FilePage::fromJSON(const JSONObject& object)
{
    return {required<QList<Item>>(object, u"entries"), optional<QString>(object, u"nextKey")};
}

Directory::Entry Directory::Entry::fromJSON(const JSONObject& object)
{
    return {required<QString>(object, u"name"), required<QString>(object, u"type"), optional<qint64>(object, u"size"),
            optional<QString>(object, u"updatedAt")};
}

Directory Directory::fromJSON(const JSONObject& object)
{
    return {optional<QList<Entry>>(object, u"entries")};
}

} // namespace NBCore
