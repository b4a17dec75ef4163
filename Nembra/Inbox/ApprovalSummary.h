#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace Nembra {

// The texts shown for one tool-approval request: what the agent wants to do, where the tool comes from,
// the risk and the arguments that matter. Every text comes from the agent and is shown as plain text.
// Only the generic "参数" rows mask credential-like keys; the labelled rows show what the agent sent.
class ApprovalSummary {
public:
    struct Field {
        QString label;
        QString value;
        bool operator==(const Field&) const = default;
    };

    // `tool` is the request's tool name; `data` the object under "dir.iruzud.approval" (or empty).
    ApprovalSummary(const QString& tool, const NBCore::JSONObject& data);

    const QString& title() const { return m_title; }
    const QString& source() const { return m_source; }
    const std::optional<QString>& severity() const { return m_severity; }
    const QString& risk() const { return m_risk; }
    const QString& parameters() const { return m_parameters; }
    const QList<Field>& fields() const { return m_fields; }

private:
    void add(const QString& label, const QString& value);

    QString m_title;
    QString m_source;
    std::optional<QString> m_severity;
    QString m_risk;
    QString m_parameters;
    QList<Field> m_fields;
};

} // namespace Nembra
