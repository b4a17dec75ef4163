/*
 * Turns the controller's JSON listing of output files into artifacts, and an artifact into the
 * WorkspaceFile under which it is listed and fetched.
 */
#include "NBCore/Tasks/Artifact.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

using Decoding::optional;
using Decoding::required;

WorkspaceFile Artifact::file(const QString& task, const std::optional<QString>& team) const
{
    return WorkspaceFile(name, WorkspaceFile::ArtifactSource{taskId.value_or(task), team, artifactId, version}, size);
}

Artifact Artifact::fromJSON(const JSONObject& object)
{
    // The values follow the struct's declaration order; the first four are all optional texts, so
    // swapping two would compile unnoticed.
    return {optional<QString>(object, u"taskId"), optional<QString>(object, u"artifactId"),
            optional<QString>(object, u"version"),  optional<QString>(object, u"kind"),
            required<QString>(object, u"name"),     optional<qint64>(object, u"size")};
}

ArtifactList ArtifactList::fromJSON(const JSONObject& object)
{
    return {optional<QString>(object, u"taskId"), optional<QList<Artifact>>(object, u"files")};
}

} // namespace NBCore
