#include "NBCore/APIClient/APIError.h"
#include "NBCore/Errors/NBError.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"

#include <QUuid>

#include <cstdint>
#include <cstdlib>

// What the skills site publishes is read whole or refused: an index gives at most 16 valid ids, and a
// manifest read for either kind of squad gives a template whose request text can be written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        if (NBCore::SquadCatalog::ids(bytes).size() > 16)
            std::abort();
    } catch (const NBCore::NBError&) {
    }
    for (const QString& id : {QStringLiteral("development-squad"), QStringLiteral("research-squad")}) {
        try {
            const NBCore::SquadTemplate squad = NBCore::SquadCatalog::parse(bytes, id);
            if (squad.agents.isEmpty() || squad.agents.size() > 12)
                std::abort();
            (void)squad.deploymentPrompt(squad.name, squad.development() ? QStringLiteral("owner/repo") : QString(), QString(),
                                         QUuid::createUuid());
        } catch (const NBCore::NBError&) {
        }
    }
    return 0;
}
