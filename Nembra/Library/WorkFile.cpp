/*
 * Derives a library file's task, name, parent folder and row identity from its path and source.
 * The path is split at "/", and the alternative held in the source variant decides how the
 * identity is built.
 */
#include "Nembra/Library/WorkFile.h"

#include "Nembra/Feed/FeedContent.h"

namespace Nembra {

namespace {

// Joins lambdas into one visitor; an alternative of Source without a matching lambda fails to
// compile.
template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Spelled out for clang 14, which has no deduction from aggregate initialisation.
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

std::optional<WorkItemRecord> WorkFile::task() const
{
    if (const Task* output = std::get_if<Task>(&source))
        return output->record;
    return std::nullopt;
}

QString WorkFile::name() const
{
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QString WorkFile::parentDirectory() const
{
    // A folder's path may end in "/": its parent is still the folder above it.
    QStringView trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // For "docs/a/" the trimmed "docs/a" gives "docs/"; without a "/" lastIndexOf returns -1, so
    // left(0) is empty.
    return trimmed.left(trimmed.lastIndexOf(u'/') + 1).toString();
}

QString WorkFile::id() const
{
    // std::visit needs the same return type from each lambda. Artifact ID and version are part of
    // a task output's identity, so two versions at one path stay distinct.
    return std::visit(Overloaded{
                          [&](const Task& output) -> QString {
                              return output.record.id() + u'/' + FeedContent::text(output.artifact, u"artifactId")
                                  + u'/' + FeedContent::text(output.artifact, u"version") + u'/' + path;
                          },
                          [&](const Personal& personal) { return QStringLiteral("personal/") + personal.owner + u'/' + path; },
                          [&](const Team& team) { return QStringLiteral("team/") + team.team + u'/' + path; },
                          [](const Media& media) -> QString { return media.uri; },
                      },
                      source);
}

} // namespace Nembra
