/*
 * Drives the squad template menu and its deployment form for one Manager conversation. A new key
 * in setContext(), a new loader and a changed catalogue address all end in restart(), which
 * cancels the load, clears the form state and fetches the templates anew. open() picks a template
 * and readies the draft, setField() edits it, and submit() turns it into a prompt that deploy()
 * sends. Load and submission each hold a cancellation token, which also tells the coroutine
 * whether its result is still wanted.
 */
#include "Nembra/ManagerInputs/ManagerSquadEntry.h"

#include "NBCore/APIClient/APIError.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "NBCore/SquadCatalog/SquadSettings.h"

#include <QVariantMap>

namespace Nembra {

namespace {

ManagerSquadEntry::Loader catalogue()
{
    return [](std::shared_ptr<NBCore::Cancellation> cancellation) {
        return NBCore::SquadCatalog::load({}, std::move(cancellation));
    };
}

// Cancels the token and lets go of it; a running coroutine holds its own reference and sees the
// cancellation there. Null is accepted.
void cancel(std::shared_ptr<NBCore::Cancellation>& token)
{
    if (token)
        token->cancel();
    token.reset();
}

QString placeholder(const QString& field)
{
    if (field == u"repository")
        return QStringLiteral("owner/repo");
    if (field == u"model")
        return QStringLiteral("当前集群默认模型");
    return QStringLiteral("输入小队标识");
}

} // namespace

ManagerSquadEntry::ManagerSquadEntry(std::function<void(bool)> sent, Loader loader, QObject* parent)
    : QObject(parent), m_sent(std::move(sent)), m_loader(loader ? std::move(loader) : catalogue())
{
    // A catalogue address set in the window offers its squads at once.
    connect(&NBCore::CatalogueBaseChanges::instance(), &NBCore::CatalogueBaseChanges::changed, this, &ManagerSquadEntry::restart);
}

ManagerSquadEntry::~ManagerSquadEntry()
{
    // Both coroutines test their token before they touch a member again, so they may finish after
    // this object is gone.
    cancel(m_loading);
    cancel(m_submission);
}

void ManagerSquadEntry::setContext(std::optional<ManagerChatContext> context)
{
    const QString key = context ? context->key() : QString();
    // Two absent contexts count as the same. The comparison has to come before the move below,
    // which replaces the old context.
    const bool same = m_context.has_value() == context.has_value() && (!context || m_context->key() == key);
    m_context = std::move(context);
    if (!same)
        restart();
}

void ManagerSquadEntry::setLoader(Loader loader)
{
    m_loader = loader ? std::move(loader) : catalogue();
    restart();
}

void ManagerSquadEntry::restart()
{
    // Nothing of the last conversation survives, and the catalogue is fetched again.
    cancel(m_loading);
    reset();
    if (m_sent)
        m_sent(false);
    if (!m_context)
        return;
    // Each load gets its own token, so a slow answer to an earlier load is recognised as stale and
    // cannot overwrite the newer list.
    m_loading = std::make_shared<NBCore::Cancellation>();
    load(*m_context, m_loading);
}

void ManagerSquadEntry::reset()
{
    cancelSubmission();
    const bool hadTemplates = !m_templates.isEmpty();
    m_templates.clear();
    m_selection.reset();
    m_draft = SquadDeploymentDraft();
    m_draftTemplate.reset();
    if (hadTemplates)
        emit catalogueChanged();
    emit formChanged();
    emit draftChanged();
}

void ManagerSquadEntry::cancelSubmission()
{
    if (!m_submission)
        return;
    cancel(m_submission);
    emit submittingChanged();
}

QCoro::Task<void> ManagerSquadEntry::load(ManagerChatContext context, std::shared_ptr<NBCore::Cancellation> token)
{
    QList<NBCore::SquadTemplate> templates = co_await m_loader(token);
    // The token is tested first, since a cancelled one may mean that the members are gone.
    if (token->cancelled() || !context.active())
        co_return;
    m_loading.reset();
    m_templates = std::move(templates);
    emit catalogueChanged();
}

QStringList ManagerSquadEntry::templateTitles() const
{
    QStringList titles;
    for (const NBCore::SquadTemplate& squad : m_templates)
        titles.append(squad.title);
    return titles;
}

QString ManagerSquadEntry::title() const
{
    return m_selection ? m_selection->title : QString();
}

QString ManagerSquadEntry::description() const
{
    return m_selection ? m_selection->description : QString();
}

QString ManagerSquadEntry::version() const
{
    return m_selection ? QStringLiteral("清单版本 ") + m_selection->version : QString();
}

QString ManagerSquadEntry::approvalNote() const
{
    if (!m_selection)
        return {};
    return m_selection->development()
               ? QStringLiteral("为本队四个 Worker 启用工具自动审批。需要 GitHub 授权时，Manager 会在私聊发来安全输入卡片。")
               : QStringLiteral("沿用部署的默认工具审批策略。");
}

QVariantList ManagerSquadEntry::fields() const
{
    QVariantList fields;
    if (!m_selection)
        return fields;
    for (const NBCore::SquadTemplate::Field& field : m_selection->fields) {
        QVariantMap entry;
        entry[QStringLiteral("id")] = field.id;
        entry[QStringLiteral("label")] = field.label;
        entry[QStringLiteral("options")] = field.id == u"model" ? field.options : QStringList();
        entry[QStringLiteral("placeholder")] = placeholder(field.id);
        fields.append(entry);
    }
    return fields;
}

QVariantList ManagerSquadEntry::roles() const
{
    QVariantList roles;
    if (!m_selection)
        return roles;
    for (const NBCore::SquadTemplate::Agent& agent : m_selection->agents) {
        QVariantMap entry;
        entry[QStringLiteral("id")] = agent.id;
        entry[QStringLiteral("title")] = agent.title;
        // With the name "alpha", the role id "dev" and the skill "code" this reads "alpha-dev ·
        // code".
        entry[QStringLiteral("line")] = m_draft.name + u'-' + agent.id + QStringLiteral(" · ") + agent.skill;
        roles.append(entry);
    }
    return roles;
}

QString ManagerSquadEntry::submitLabel() const
{
    if (m_draft.uncertain)
        return QStringLiteral("以同一请求重试");
    return m_selection ? m_selection->submitLabel : QString();
}

void ManagerSquadEntry::open(int index)
{
    // An open form has to be closed first, so a second choice cannot swap the template under the
    // draft.
    if (index < 0 || index >= m_templates.size() || m_selection)
        return;
    const NBCore::SquadTemplate& chosen = m_templates[index];
    // The draft outlives close(), so reopening the same template brings back what was typed; a
    // different template starts a new draft with its own default name.
    if (m_draftTemplate != chosen.key()) {
        m_draft = SquadDeploymentDraft();
        m_draft.name = chosen.name;
        m_draftTemplate = chosen.key();
    }
    if (m_sent)
        m_sent(false);
    m_selection = chosen;
    emit formChanged();
    emit draftChanged();
}

void ManagerSquadEntry::close()
{
    // A running request keeps the sheet open: it cannot be walked away from unseen.
    if (!m_selection || m_submission)
        return;
    m_selection.reset();
    emit formChanged();
}

void ManagerSquadEntry::setField(const QString& id, const QString& value)
{
    if (!m_selection || m_submission)
        return;
    // An id other than name and repository lands in the model.
    QString& target = id == u"name" ? m_draft.name : id == u"repository" ? m_draft.repository : m_draft.model;
    // An unchanged value is no edit: a view that writes the same text back must not reach
    // edited().
    if (target == value)
        return;
    target = value;
    m_draft.edited();
    emit draftChanged();
}

void ManagerSquadEntry::submit()
{
    if (!m_selection || m_submission || !m_context || !m_context->active())
        return;
    QString prompt;
    try {
        // A prompt that cannot be built is reported in the form, and nothing is sent.
        prompt = m_selection->deploymentPrompt(m_draft.name, m_draft.repository, m_draft.model, m_draft.request);
    } catch (...) {
        m_draft.error = QStringLiteral("请检查小队标识、仓库格式和模型。");
        emit draftChanged();
        return;
    }
    m_draft.error.reset();
    m_submission = std::make_shared<NBCore::Cancellation>();
    emit draftChanged();
    emit submittingChanged();
    // The arguments are passed by value, so the coroutine keeps its own copies while it runs. The
    // draft's request id goes along, and retrying an unedited draft sends the same one.
    deploy(*m_context, std::move(prompt), m_draft.request, m_submission);
}

QCoro::Task<void> ManagerSquadEntry::deploy(ManagerChatContext context, QString prompt, QUuid request,
                                            std::shared_ptr<NBCore::Cancellation> token)
{
    std::exception_ptr failure;
    try {
        co_await context.api->deploySquad(context.session, context.room, context.manager, prompt, request, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled request belongs to a form that is gone; this object may be gone too.
    if (token->cancelled())
        co_return;
    m_submission.reset();
    if (!failure) {
        if (context.active()) {
            if (m_sent)
                m_sent(true);
            // Forgetting the template makes the next open() start a new draft, even for the same
            // template.
            m_draftTemplate.reset();
            m_selection.reset();
            emit formChanged();
        }
    } else {
        const int status = NBCore::APIError::httpStatus(failure);
        // A 401 or 403 is a clear refusal. Another failure, such as a 500 or a lost connection,
        // leaves open whether the request arrived, so the draft is marked uncertain and
        // submitLabel() offers the retry.
        if (status == 401 || status == 403) {
            m_draft.error = QStringLiteral("默认 Manager 未就绪、会话已失效或当前账号无权发送。");
        } else {
            m_draft.uncertain = true;
            m_draft.error = QStringLiteral("发送结果未确认。请先查看私聊，再用同一请求重试。");
        }
    }
    emit draftChanged();
    emit submittingChanged();
}

} // namespace Nembra
