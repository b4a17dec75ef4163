/*
 * Presents one decision, either a tool approval or a set of questions, and sends the user's reply.
 * Workspace signals and the decision clock lead to refresh, which recomputes the status and answer
 * that the getters read, then emits changed. Question choices are not held here: toggle and
 * setCustom edit the workspace's drafts under m_key, and draft reads them back. Both kinds of
 * reply end in submit, which hands them to the workspace without waiting.
 */
#include "Nembra/AgentCards/DecisionCard.h"

#include "NBCore/Text/DisplayFormat.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Inbox/DecisionClock.h"
#include "Nembra/Workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariantMap>

namespace Nembra {

using NBCore::JSONObject;

DecisionCard::DecisionCard(Workspace* workspace, Decision decision, NBCore::ChatMessage source, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_decision(std::move(decision)), m_source(std::move(source)),
      m_key(m_decision.key())
{
    // Filled exactly when the decision is an approval, so a question card gets empty texts and
    // rows from the getters that read it. It is built once: setSource leaves it as it is.
    if (const NBCore::Approval* request = m_decision.approval())
        m_summary.emplace(request->tool, m_source.content().object(u"dir.iruzud.approval").value_or(JSONObject()));
    // Without a workspace the card still shows its summary, but it is never refreshed and sends
    // nothing.
    if (!m_workspace)
        return;
    for (const auto signal :
         {&Workspace::feedsChanged, &Workspace::matrixChanged, &Workspace::submittingChanged, &Workspace::attemptsChanged,
          &Workspace::submittedChanged, &Workspace::archivedChanged, &Workspace::roomRulesChanged,
          &Workspace::agentIDsChanged, &Workspace::profileChanged, &Workspace::signedSessionChanged,
          &Workspace::questionDraftsChanged})
        connect(m_workspace, signal, this, &DecisionCard::refresh);
    // Time alone can change the status, so the clock's tick refreshes the card as the workspace's
    // signals do.
    connect(&DecisionClock::of(*m_workspace), &DecisionClock::ticked, this, &DecisionCard::refresh);
    refresh();
}

// Milliseconds since the epoch by the workspace's clock, as a double like the deadline. Callers
// check m_workspace first, as it is dereferenced here.
double DecisionCard::now() const
{
    return double(m_workspace->clock()->now().toMSecsSinceEpoch());
}

void DecisionCard::refresh()
{
    if (!m_workspace)
        return;
    m_status = m_workspace->status(m_decision, m_source);
    // An actionable decision carries no answer, so an earlier one disappears from the card when
    // the status returns to an actionable one such as a retry.
    m_answer = actionable(m_status) ? std::nullopt : m_workspace->answer(m_decision, m_source);
    DecisionClock::of(*m_workspace).watch(this, m_decision.deadline());
    // Counts refreshes only: setExpanded emits changed without raising it, because the decision's
    // data stays the same.
    ++m_revision;
    emit changed();
}

void DecisionCard::setSource(NBCore::ChatMessage source)
{
    m_source = std::move(source);
    refresh();
}

void DecisionCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    emit changed();
}

QString DecisionCard::statusTone() const
{
    switch (m_status) {
    case DecisionStatus::Approved:
    case DecisionStatus::Answered: return QStringLiteral("running");
    case DecisionStatus::Pending:
    case DecisionStatus::Retry: return QStringLiteral("pending");
    // Every status not named above is muted, including any added later.
    default: return QStringLiteral("muted");
    }
}

QString DecisionCard::deadlineText() const
{
    const std::optional<double> deadline = m_decision.deadline();
    // The deadline is shown only while the user can still act on it.
    if (!deadline || !isActionable())
        return {};
    return NBCore::DisplayFormat::dateTime(QDateTime::fromMSecsSinceEpoch(qint64(*deadline)));
}

QString DecisionCard::title() const
{
    return m_summary ? m_summary->title() : QString();
}

QString DecisionCard::accessibleName() const
{
    return QStringLiteral("工具审批，%1，%2").arg(title(), statusText());
}

bool DecisionCard::danger() const
{
    // An absent severity equals neither text, so it does not count as danger; riskRow still shows
    // any other severity.
    return m_summary && (m_summary->severity() == u"严重风险" || m_summary->severity() == u"高风险");
}

QString DecisionCard::toolRow() const
{
    // Left out when it would only repeat the title.
    return m_summary && m_summary->source() != m_summary->title() ? m_summary->source() : QString();
}

QVariantList DecisionCard::shownFields() const
{
    QVariantList rows;
    if (!m_summary)
        return rows;
    // Collapsed, the card shows at most two fields; disclosure counts the rest with the same
    // limit, so the two must change together.
    const qsizetype shown = m_expanded ? m_summary->fields().size() : std::min<qsizetype>(2, m_summary->fields().size());
    for (const ApprovalSummary::Field& field : m_summary->fields().mid(0, shown))
        rows.append(QVariantMap{{QStringLiteral("label"), field.label}, {QStringLiteral("value"), field.value}});
    return rows;
}

QString DecisionCard::hint() const
{
    // The hint stands in for the field rows, so one field is enough to drop it. An empty JSON
    // object counts as no parameters.
    if (!m_summary || !m_summary->fields().isEmpty())
        return {};
    const QString& parameters = m_summary->parameters();
    return parameters.isEmpty() || parameters == u"{}" ? QStringLiteral("未提供操作参数，无法确认具体范围。")
                                                       : QStringLiteral("请展开完整参数核对操作范围。");
}

bool DecisionCard::riskRow() const
{
    return m_summary && (m_summary->severity() || !m_summary->risk().isEmpty());
}

QString DecisionCard::riskLabel() const
{
    // A risk text without a severity gets a general label, so that the row is never unnamed.
    return m_summary ? m_summary->severity().value_or(QStringLiteral("风险说明")) : QString();
}

QString DecisionCard::risk() const
{
    return m_summary ? m_summary->risk() : QString();
}

QString DecisionCard::disclosure() const
{
    if (m_expanded)
        return QStringLiteral("收起详情");
    // Five fields leave 3 hidden and the label names that number; with two or fewer it names none,
    // though expanding is still offered.
    const qsizetype hidden = m_summary ? m_summary->fields().size() - std::min<qsizetype>(2, m_summary->fields().size()) : 0;
    return hidden > 0 ? QStringLiteral("展开详情 · 另 %1 项").arg(hidden) : QStringLiteral("展开详情");
}

QVariantList DecisionCard::details() const
{
    QVariantList rows;
    const NBCore::Approval* request = m_decision.approval();
    if (!request)
        return rows;
    const auto add = [&](const char* label, const QString& value) {
        rows.append(QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)}, {QStringLiteral("value"), value}});
    };
    add("发起方", request->sender);
    // The summary needs no check here, since the constructor fills it for every approval. The raw
    // tool name appears only where the summary's source differs from it.
    if (request->tool != m_summary->source())
        add("原始工具", request->tool);
    add("运行时", request->runtime);
    add("请求", request->requestID);
    if (!request->contextID.isEmpty())
        add("上下文", request->contextID);
    return rows;
}

QString DecisionCard::parameters() const
{
    return m_summary ? m_summary->parameters() : QString();
}

QString DecisionCard::choice() const
{
    // Speaks only for the submitted state; any answer other than the two below gives an empty
    // text.
    if (!approval() || m_status != DecisionStatus::Submitted || !m_answer)
        return {};
    const QString answer = FeedContent::text(*m_answer, u"answer");
    if (answer == u"approved")
        return QStringLiteral("你的选择 · 允许本次");
    if (answer == u"rejected")
        return QStringLiteral("你的选择 · 拒绝");
    return {};
}

QString DecisionCard::responder() const
{
    const std::optional<QString> recipient = m_decision.recipient(m_source);
    if (!recipient || !m_workspace)
        return {};
    // The user's own ID is replaced by "你"; any other recipient is shown by ID.
    return QStringLiteral("指定答复人 · ") + (*recipient == m_workspace->user() ? QStringLiteral("你") : *recipient);
}

QVariantList DecisionCard::questions() const
{
    QVariantList list;
    const NBCore::QuestionRequest* request = m_decision.question();
    if (!request)
        return list;
    for (const NBCore::HumanQuestion& question : request->questions) {
        QVariantList options;
        for (const NBCore::HumanQuestion::Option& option : question.options)
            options.append(QVariantMap{{QStringLiteral("id"), option.id}, {QStringLiteral("label"), option.label}});
        // Free text is offered for every question: as the answer itself when there are no options,
        // otherwise as an addition to the choice.
        list.append(QVariantMap{{QStringLiteral("id"), question.id},
                                {QStringLiteral("text"), question.text},
                                {QStringLiteral("multiple"), question.multiSelect},
                                {QStringLiteral("options"), options},
                                {QStringLiteral("placeholder"),
                                 question.options.isEmpty() ? QStringLiteral("请输入答复") : QStringLiteral("补充说明")}});
    }
    return list;
}

QuestionDraft DecisionCard::draft() const
{
    // The draft belongs to the workspace and is found by the decision's key, so it does not end
    // with this card, and cards with the same key share it.
    return m_workspace ? m_workspace->questionDrafts().value(m_key) : QuestionDraft();
}

bool DecisionCard::canSubmit() const
{
    const NBCore::QuestionRequest* request = m_decision.question();
    if (!request || !m_workspace || !isActionable())
        return false;
    const QuestionDraft current = draft();
    // Builds the same response that submitAnswer would send and discards it, so both apply the
    // same rules to the draft.
    return request->response(current.selected, current.custom, m_workspace->user(), now()).has_value();
}

QVariantList DecisionCard::answers() const
{
    QVariantList list;
    const NBCore::QuestionRequest* request = m_decision.question();
    if (!request)
        return list;
    const QHash<QString, QString> summary = answerSummary(*request, m_answer.value_or(JSONObject()));
    for (const NBCore::HumanQuestion& question : request->questions) {
        // Each question keeps its row: one without an answer, or all of them while m_answer is
        // empty, gets an empty text.
        const QString answer = summary.value(question.id);
        list.append(QVariantMap{{QStringLiteral("text"), question.text},
                                {QStringLiteral("answer"), answer.isEmpty() ? QString() : QStringLiteral("你的答复 · ") + answer}});
    }
    return list;
}

QString DecisionCard::answered() const
{
    const NBCore::QuestionRequest* request = m_decision.question();
    if (!request || m_status != DecisionStatus::Answered)
        return {};
    const QHash<QString, QString> summary = answerSummary(*request, m_answer.value_or(JSONObject()));
    QStringList parts;
    for (const NBCore::HumanQuestion& question : request->questions) {
        // Unlike answers, this single line skips questions without an entry, so answers A and C of
        // three questions read "A · C".
        if (summary.contains(question.id))
            parts.append(summary.value(question.id));
    }
    const QString joined = parts.join(QStringLiteral(" · "));
    return joined.isEmpty() ? QString() : QStringLiteral("你的答复 · ") + joined;
}

bool DecisionCard::chosen(const QString& question, const QString& option) const
{
    return draft().selected.value(question).contains(option);
}

QString DecisionCard::custom(const QString& question) const
{
    return draft().custom.value(question);
}

void DecisionCard::toggle(const QString& question, const QString& option)
{
    const NBCore::QuestionRequest* request = m_decision.question();
    if (!request || !m_workspace || !isActionable())
        return;
    const auto asked = std::find_if(request->questions.cbegin(), request->questions.cend(),
                                    [&](const NBCore::HumanQuestion& entry) { return entry.id == question; });
    // An unknown question or option stops here, before the edit below would create a draft entry
    // for it.
    if (asked == request->questions.cend()
        || std::none_of(asked->options.cbegin(), asked->options.cend(),
                        [&](const NBCore::HumanQuestion::Option& entry) { return entry.id == option; }))
        return;
    const bool multiple = asked->multiSelect;
    m_workspace->editQuestionDrafts([&](QHash<QString, QuestionDraft>& drafts) {
        QSet<QString>& choices = drafts[m_key].selected[question];
        // Choosing a selected option again clears it in both modes. With A selected, choosing B
        // gives A and B for a multiple question, but B alone for a single one.
        if (choices.contains(option))
            choices.remove(option);
        else if (multiple)
            choices.insert(option);
        else
            choices = {option};
    });
}

void DecisionCard::setCustom(const QString& question, const QString& text)
{
    const NBCore::QuestionRequest* request = m_decision.question();
    // Unchanged text returns before the edit, so a field that writes back the text it was given
    // does not touch the drafts.
    if (!request || !m_workspace || !isActionable() || custom(question) == text
        || std::none_of(request->questions.cbegin(), request->questions.cend(),
                        [&](const NBCore::HumanQuestion& entry) { return entry.id == question; }))
        return;
    m_workspace->editQuestionDrafts([&](QHash<QString, QuestionDraft>& drafts) { drafts[m_key].custom.insert(question, text); });
}

void DecisionCard::submitAnswer()
{
    const NBCore::QuestionRequest* request = m_decision.question();
    // Expiry is measured at the moment of sending, because m_status is only as recent as the last
    // refresh.
    if (!request || !m_workspace || request->expired(now()))
        return;
    const QuestionDraft current = draft();
    // An incomplete or otherwise unacceptable draft yields no response, and then nothing is sent.
    if (const std::optional<NBCore::QuestionRequest::Response> response =
            request->response(current.selected, current.custom, m_workspace->user(), now()))
        submit(response->body, response->content);
}

void DecisionCard::answerApproval(bool approve)
{
    const NBCore::Approval* request = m_decision.approval();
    if (!request || !m_workspace || !isActionable())
        return;
    // The reply has two forms: the command as the message body and the structured content beside
    // it.
    submit(request->command(approve), request->answerContent(approve, m_workspace->user()));
}

void DecisionCard::submit(const QString& body, const JSONObject& data)
{
    // The session's ID is taken now and travels with the reply, so the send stays tied to the
    // account that was signed in when the user answered.
    const std::optional<NBCore::AccountSession> account = m_workspace->session();
    if (!account)
        return;
    // The card does not wait for the send, and the workspace outlives it.
    [](QPointer<Workspace> workspace, Decision decision, NBCore::ChatMessage source, QUuid session, QString body,
       JSONObject data) -> QCoro::Task<> {
        // All values come in as parameters, which the coroutine keeps in its own frame; captures
        // would be gone with the temporary lambda once it suspends. The pointer is null if the
        // workspace has been destroyed.
        if (workspace)
            co_await workspace->submit(std::move(decision), std::move(source), session, std::move(body), std::move(data));
    }(m_workspace, m_decision, m_source, account->id(), body, data);
}

} // namespace Nembra
