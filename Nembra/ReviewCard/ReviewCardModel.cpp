/*
 * Presents one block of a chat message as a review report and turns the issues the user ticks into
 * a draft. Changed inputs go through findReport(), which copies the message and parses the block,
 * and then evaluateControls(), which decides whether the controls show. Expansion and ticks live
 * outside the model, in a ReviewCardStates object owned by the workspace, so they outlast a
 * destroyed card and are shared by cards showing the same block. They are dropped when the
 * signed-in account changes.
 */
#include "Nembra/ReviewCard/ReviewCardModel.h"

#include "Nembra/Feed/MessageContent.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/Workspace/Workspace.h"

#include <QVariantMap>

namespace Nembra {

namespace {

std::optional<QUuid> accountOf(const Workspace& workspace)
{
    const std::optional<NBCore::AccountSession> session = workspace.session();
    return session ? std::optional(session->id()) : std::nullopt;
}

} // namespace

ReviewCardStates::ReviewCardStates(Workspace& workspace) : QObject(&workspace), m_account(accountOf(workspace))
{
    connect(&workspace, &Workspace::signedSessionChanged, this, [this, &workspace] {
        const std::optional<QUuid> account = accountOf(workspace);
        // The signal can come without a change of account; comparing ids keeps the ticks then.
        // Signing out gives no id, which counts as a change.
        if (account == m_account)
            return;
        m_account = account;
        m_states.clear();
        emit cleared();
    });
}

// Finds the one instance among the workspace's direct children, or creates it on first use. The
// constructor makes the workspace its parent, so the new object is found next time and deleted
// with it.
ReviewCardStates& ReviewCardStates::of(Workspace& workspace)
{
    if (auto* states = workspace.findChild<ReviewCardStates*>(QString(), Qt::FindDirectChildrenOnly))
        return *states;
    return *new ReviewCardStates(workspace);
}

// Looking up an unknown key creates a default entry. The version is part of the key, so an edited
// report starts with fresh state: block 0 of "$e" in room "!r" is "!r\n$e\n0". The reference
// points into m_states and ends when that is cleared, so callers fetch it again for each use.
ReviewCardStates::State& ReviewCardStates::state(const QString& room, const QString& version, int block)
{
    return m_states[room + u'\n' + version + u'\n' + QString::number(block)];
}

ReviewCardModel::ReviewCardModel(QObject* parent) : QObject(parent) {}

QObject* ReviewCardModel::workspaceObject() const
{
    return m_workspace;
}

void ReviewCardModel::setWorkspace(QObject* workspace)
{
    Workspace* next = qobject_cast<Workspace*>(workspace);
    if (next == m_workspace)
        return;
    if (m_workspace) {
        disconnect(m_workspace, nullptr, this, nullptr);
        // The states object is a separate sender, so its connection has to be cut as well, or the
        // old workspace would still trigger stateChanged.
        disconnect(&ReviewCardStates::of(*m_workspace), nullptr, this, nullptr);
    }
    m_workspace = next;
    if (next) {
        connect(next, &Workspace::roomFeedChanged, this, [this](const QString& room) {
            if (room == m_room)
                findReport();
        });
        // These can change whether a follow-up is allowed but not the report, so nothing is parsed
        // again.
        for (const auto signal : {&Workspace::profileChanged, &Workspace::roomRulesChanged, &Workspace::agentIDsChanged,
                                  &Workspace::draftsChanged, &Workspace::sendingChanged})
            connect(next, signal, this, &ReviewCardModel::evaluateControls);
        connect(&ReviewCardStates::of(*next), &ReviewCardStates::cleared, this, &ReviewCardModel::stateChanged);
    }
    emit workspaceChanged();
    findReport();
}

void ReviewCardModel::setRoomId(const QString& room)
{
    if (room == m_room)
        return;
    m_room = room;
    emit inputsChanged();
    findReport();
}

void ReviewCardModel::setMessageId(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit inputsChanged();
    findReport();
}

void ReviewCardModel::setBlockIndex(int block)
{
    if (block == m_block)
        return;
    m_block = block;
    emit inputsChanged();
    findReport();
}

// Gathers message, report and version in locals first, so the old values are still there to
// compare. A missing message or block leaves no report, which empties the card.
void ReviewCardModel::findReport()
{
    std::optional<NBCore::ChatMessage> shown;
    std::optional<ReviewReport> report;
    QString version;
    if (m_workspace && !m_message.isEmpty()) {
        const auto feed = m_workspace->feeds().constFind(m_room);
        if (feed != m_workspace->feeds().cend()) {
            for (auto it = feed->messages.crbegin(); it != feed->messages.crend(); ++it) {
                if (it->id() == m_message) {
                    shown = *it;
                    break;
                }
            }
            version = feed->latestID.value(m_message, m_message);
        }
    }
    if (shown) {
        const QList<NBCore::JSONObject> blocks = FeedContent::blocks(*shown);
        // An index outside the list gives no report: with three blocks, only 0 to 2 are accepted.
        if (m_block >= 0 && m_block < blocks.size())
            report = ReviewReport::parse(blocks.at(m_block));
    }
    const bool changed = report != m_report || version != m_version;
    m_shown = std::move(shown);
    m_report = std::move(report);
    m_version = version;
    if (changed) {
        // The version is part of the state's key, so a new one also changes which expansion and
        // ticks apply.
        emit reportChanged();
        emit stateChanged();
    }
    // Runs even when the report is the same, because the message copy it judges may have changed.
    evaluateControls();
}

void ReviewCardModel::evaluateControls()
{
    // The null checks come first, since the last operand dereferences both the workspace and the
    // message.
    const bool controls = m_workspace && m_shown && m_report && m_workspace->canFollowReview(*m_shown, m_room);
    if (controls == m_controls)
        return;
    m_controls = controls;
    emit controlsChanged();
}

// Null without a workspace or report; callers use that as their only check before reading
// m_report.
ReviewCardStates::State* ReviewCardModel::state() const
{
    if (!m_workspace || !m_report)
        return nullptr;
    return &ReviewCardStates::of(*m_workspace).state(m_room, m_version, m_block);
}

QString ReviewCardModel::title() const
{
    if (!m_report)
        return {};
    return m_report->title.isEmpty() ? QStringLiteral("审查报告") : m_report->title;
}

QString ReviewCardModel::meta() const
{
    if (!m_report)
        return {};
    // Round 2 gives "第 2 轮 · " followed by the verdict as the report states it.
    return QStringLiteral("第 %1 轮 · ").arg(m_report->round) + m_report->verdict;
}

QVariantList ReviewCardModel::issues() const
{
    QVariantList rows;
    if (!m_report)
        return rows;
    for (const ReviewReport::Issue& issue : m_report->issues)
        rows.append(QVariantMap{{QStringLiteral("id"), issue.id},
                                {QStringLiteral("label"), issue.label()},
                                {QStringLiteral("blocker"), issue.blocker},
                                {QStringLiteral("title"), issue.title()},
                                {QStringLiteral("repro"), issue.repro},
                                {QStringLiteral("owner"), issue.owner}});
    return rows;
}

bool ReviewCardModel::expanded() const
{
    const ReviewCardStates::State* held = state();
    // Without state the card counts as expanded.
    return !held || held->expanded;
}

void ReviewCardModel::setExpanded(bool expanded)
{
    ReviewCardStates::State* held = state();
    if (!held || held->expanded == expanded)
        return;
    held->expanded = expanded;
    emit stateChanged();
}

QStringList ReviewCardModel::chosen() const
{
    QStringList ids;
    const ReviewCardStates::State* held = state();
    if (!held)
        return ids;
    // In report order, so that the view and the request agree.
    for (const ReviewReport::Issue& issue : m_report->issues) {
        if (held->chosen.contains(issue.id))
            ids.append(issue.id);
    }
    return ids;
}

QString ReviewCardModel::buttonText() const
{
    const ReviewCardStates::State* held = state();
    if (!held || held->chosen.isEmpty())
        return QStringLiteral("将所选问题加入草稿");
    return QStringLiteral("将 %1 个问题加入草稿").arg(held->chosen.size());
}

void ReviewCardModel::setChosen(const QString& issue, bool chosen)
{
    ReviewCardStates::State* held = state();
    // Covers both no-ops, ticking a ticked issue and clearing an unticked one, so the signal means
    // a real change.
    if (!held || held->chosen.contains(issue) == chosen)
        return;
    if (chosen)
        held->chosen.insert(issue);
    else
        held->chosen.remove(issue);
    emit stateChanged();
}

void ReviewCardModel::append()
{
    ReviewCardStates::State* held = state();
    if (!held || !m_shown)
        return;
    // Takes the ticks and empties the stored set in one step. The view is told before the draft is
    // extended, and the local copy still holds the ids for the request.
    const QSet<QString> chosen = std::exchange(held->chosen, {});
    emit stateChanged();
    m_workspace->appendReview(*m_report, chosen, *m_shown, m_room);
}

} // namespace Nembra
