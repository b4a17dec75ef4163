/*
 * Registers fixed replies for the squad index and the manifests, which are read once from the
 * program's Qt resources.
 */
#include "FixtureDeployment/DemoCatalogue.h"

#include <QFile>

namespace NBFixture {

void installDemoCatalogue(FixtureServer& server)
{
    server.reply("GET", "/skills/squads.json", Reply::json(200, R"({"version":1,"squads":["development-squad","research-squad"]})"));
    // Both names must also stand in the index above; a manifest that cannot be opened stops the
    // set-up.
    for (const char* squad : {"development-squad", "research-squad"}) {
        QFile manifest(QStringLiteral(":/demo/Squads/%1.json").arg(QLatin1String(squad)));
        if (!manifest.open(QIODevice::ReadOnly))
            throw std::runtime_error("demo catalogue: missing manifest");
        server.reply("GET", "/skills/" + QByteArray(squad) + "/manifest.json", Reply::json(200, manifest.readAll()));
    }
}

} // namespace NBFixture
