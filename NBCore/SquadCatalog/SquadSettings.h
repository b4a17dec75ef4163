#pragma once

#include "NBCore/SecureInput/SecureInputTicket.h"

#include <QObject>
#include <QString>

#include <optional>

namespace NBCore {

// The addresses the squad catalogue and the deployment request use.
struct SquadSettings {
    // Where "squads.json" and the squads' folders are published: https, path "/skills/"; empty for no
    // catalogue. The application's setting unless a caller gives another.
    QString catalogueBase = configuredCatalogueBase();
    // GitHub's website and "/", stripped from and written before a repository.
    QString codeHostPrefix = QStringLiteral("https://github.com/");
    SecureInputProviderHosts hosts;

    // The GitHub MCP endpoint, the very address a "github" secure-input ticket must name.
    QString gitHubMCPEndpoint() const { return hosts.fixedEndpoint(QStringLiteral("github")).value_or(QString()); }

    // The catalogue base the application runs with (its command line, preferences or the user's setting);
    // empty at first. A change is told through `CatalogueBaseChanges`.
    static QString configuredCatalogueBase();
    static void setConfiguredCatalogueBase(QString base);
    // Why `address` cannot be a catalogue base (in Chinese), or nothing when it can.
    static std::optional<QString> refusal(const QString& address);
};

// Tells whoever shows the catalogue that the configured base changed, so that it loads again.
class CatalogueBaseChanges : public QObject {
    Q_OBJECT

public:
    static CatalogueBaseChanges& instance();

signals:
    void changed();
};

} // namespace NBCore
