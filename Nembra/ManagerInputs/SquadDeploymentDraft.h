#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace Nembra {

// The values of an open deployment form, kept while the form is closed so that reopening the same
// template brings them back. The request id becomes the message's transaction id, so a retry of the
// same values is the very same request.
struct SquadDeploymentDraft {
    QString name;
    QString repository;
    QString model;
    QUuid request = QUuid::createUuid();
    std::optional<QString> error;
    // The last attempt may or may not have reached the Manager.
    bool uncertain = false;

    // Any edit makes another request.
    void edited()
    {
        request = QUuid::createUuid();
        error.reset();
        uncertain = false;
    }
};

} // namespace Nembra
