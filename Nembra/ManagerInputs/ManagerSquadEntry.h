#pragma once

#include "NBCore/APIClient/Cancellation.h"
#include "NBCore/SquadCatalog/SquadTemplate.h"
#include "Nembra/ManagerInputs/ManagerChatContext.h"
#include "Nembra/ManagerInputs/SquadDeploymentDraft.h"

#include <QObject>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace Nembra {

// The "部署模版" menu of a Manager chat and the deployment form it opens: the catalogue is loaded afresh
// whenever another Manager chat is shown, one draft serves whichever template is open, and the form asks
// the Manager to deploy the squad. State belongs to one conversation: another one starts from nothing.
class ManagerSquadEntry : public QObject {
    Q_OBJECT
    // The menu's items, in catalogue order; the menu shows only when there are any.
    Q_PROPERTY(QStringList templateTitles READ templateTitles NOTIFY catalogueChanged)
    Q_PROPERTY(bool formOpen READ formOpen NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY formChanged)
    Q_PROPERTY(QString description READ description NOTIFY formChanged)
    Q_PROPERTY(QString version READ version NOTIFY formChanged)
    Q_PROPERTY(QString approvalNote READ approvalNote NOTIFY formChanged)
    // {id, label, options, placeholder, value} per field of the template.
    Q_PROPERTY(QVariantList fields READ fields NOTIFY formChanged)
    // {id, title, line} per role; the line follows the typed name.
    Q_PROPERTY(QVariantList roles READ roles NOTIFY draftChanged)
    Q_PROPERTY(QString name READ name NOTIFY draftChanged)
    Q_PROPERTY(QString repository READ repository NOTIFY draftChanged)
    Q_PROPERTY(QString model READ model NOTIFY draftChanged)
    Q_PROPERTY(QString error READ error NOTIFY draftChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY draftChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    // Loads the catalogue; the handle is cancelled once the load is no longer wanted.
    using Loader = std::function<QCoro::Task<QList<NBCore::SquadTemplate>>(std::shared_ptr<NBCore::Cancellation>)>;
    // `sent` records whether a deployment request went through, for the room's note.
    explicit ManagerSquadEntry(std::function<void(bool)> sent, Loader loader = {}, QObject* parent = nullptr);
    ~ManagerSquadEntry() override;

    // The conversation shown now, or none; a change of its key starts everything over.
    void setContext(std::optional<ManagerChatContext> context);
    // Where the catalogue comes from; the shown conversation loads it again.
    void setLoader(Loader loader);

    QStringList templateTitles() const;
    const QList<NBCore::SquadTemplate>& templates() const { return m_templates; }
    bool formOpen() const { return m_selection.has_value(); }
    QString title() const;
    QString description() const;
    QString version() const;
    QString approvalNote() const;
    QVariantList fields() const;
    QVariantList roles() const;
    QString name() const { return m_draft.name; }
    QString repository() const { return m_draft.repository; }
    QString model() const { return m_draft.model; }
    QString error() const { return m_draft.error.value_or(QString()); }
    QString submitLabel() const;
    bool submitting() const { return m_submission != nullptr; }
    const SquadDeploymentDraft& draft() const { return m_draft; }

    // Opens the form of the template at this index of the menu.
    Q_INVOKABLE void open(int index);
    // "关闭": the draft stays for the next opening of the same template.
    Q_INVOKABLE void close();
    Q_INVOKABLE void setField(const QString& id, const QString& value);
    Q_INVOKABLE void submit();

signals:
    void catalogueChanged();
    void formChanged();
    void draftChanged();
    void submittingChanged();

private:
    void restart();
    void reset();
    void cancelSubmission();
    QCoro::Task<void> load(ManagerChatContext context, std::shared_ptr<NBCore::Cancellation> token);
    QCoro::Task<void> deploy(ManagerChatContext context, QString prompt, QUuid request,
                             std::shared_ptr<NBCore::Cancellation> token);

    std::function<void(bool)> m_sent;
    Loader m_loader;
    std::optional<ManagerChatContext> m_context;
    std::shared_ptr<NBCore::Cancellation> m_loading;
    QList<NBCore::SquadTemplate> m_templates;
    std::optional<NBCore::SquadTemplate> m_selection;
    SquadDeploymentDraft m_draft;
    std::optional<QString> m_draftTemplate;
    std::shared_ptr<NBCore::Cancellation> m_submission;
};

} // namespace Nembra
