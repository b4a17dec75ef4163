#pragma once

#include "NBCore/SquadCatalog/SquadSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace NBCore {

// One deployable squad of the catalogue, as its manifest describes it.
struct SquadTemplate {
    // One role of the squad with the skill it runs.
    struct Agent {
        QString id;
        QString title;
        QString skill;
        // "v<version>/<skill>/SKILL.md", relative to the squad's folder.
        QString path;
        bool operator==(const Agent&) const = default;
    };

    // One field of the deployment form: "name", "repository" or "model".
    struct Field {
        QString id;
        QString label;
        // The allowed models of a "model" field; empty for free input and for the other fields.
        QStringList options;
        bool operator==(const Field&) const = default;
    };

    QString id;
    QString version;
    QString title;
    QString description;
    QString submitLabel;
    // The default team name.
    QString name;
    QList<Agent> agents;
    QList<Field> fields;

    // The one squad that works on a code repository and gets a GitHub connection.
    bool development() const { return id == QLatin1String("development-squad"); }
    // The catalogue's key of this template, which changes with its version.
    QString key() const { return id + u'|' + version; }
    // The squad's folder on the skills site: the base, the id and "/".
    QString folder(const SquadSettings& settings = {}) const { return settings.catalogueBase + id + u'/'; }

    // The message that asks the default Manager to deploy this squad as team `name`. Throws
    // APIError::invalidResponse when the team name, repository or model do not fit the template.
    QString deploymentPrompt(const QString& name, const QString& repository, const QString& model, const QUuid& requestID,
                             const SquadSettings& settings = {}) const;

    bool operator==(const SquadTemplate&) const = default;
};

} // namespace NBCore
