#pragma once

#include "NBCore/SecureInput/SecureInputTicket.h"

#include <QString>

namespace NBCore {

// The addresses the squad catalogue and the deployment request use.
struct SquadSettings {
    // Where "squads.json" and the squads' folders are published: https, path ending in "/skills/";
    // empty for no catalogue. Set when the client is built.
    QString catalogueBase = builtInCatalogueBase();
    // GitHub's website and "/", stripped from and written before a repository.
    QString codeHostPrefix = QStringLiteral("https://github.com/");
    SecureInputProviderHosts hosts;

    // The GitHub MCP endpoint, the very address a "github" secure-input ticket must name.
    QString gitHubMCPEndpoint() const { return hosts.fixedEndpoint(QStringLiteral("github")).value_or(QString()); }

    static QString builtInCatalogueBase();
};

} // namespace NBCore
