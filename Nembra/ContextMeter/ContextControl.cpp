/*
 * Keeps the latest context usage of each covered agent and derives from it the sorted rows, the
 * headline figure and the confirmation prompt. Presses, phase changes and run changes lead to
 * request(), which replaces the agent's running job with a new coroutine; that job asks the API
 * until nothing is pending or its attempts run out, and passes results to receive() or fail().
 * These update the maps and call changed(), which rebuilds order and rows. Code that alters the
 * readings, marks or target must call changed() too, since leading() relies on the order computed
 * there.
 */
#include "Nembra/ContextMeter/ContextControl.h"

#include "Nembra/Requests/ClockWait.h"

#include <algorithm>

namespace Nembra {

namespace {

using NBCore::ContextAction;

bool pendingStatus(const NBCore::ChatContextUsage& usage, QLatin1StringView status)
{
    return usage.status == status;
}

// An agent goes by its display name unless that is empty or another covered agent has the same one.
QHash<QString, QString> names(const QStringList& ids, const QHash<QString, QString>& members)
{
    QHash<QString, int> uses;
    // Counted over the covered agents only, so another room member with the same name does not
    // matter. If @a and @b are both "Bot", both go by their ids.
    for (const QString& agent : ids)
        ++uses[members.value(agent)];
    QHash<QString, QString> named;
    for (const QString& agent : ids) {
        const QString display = members.value(agent);
        named.insert(agent, display.isEmpty() || uses.value(display) > 1 ? agent : display);
    }
    return named;
}

} // namespace

// m_group and m_names are computed from m_ids and m_room, not from the moved-from parameters, so
// the class must declare those two members before them. More than one agent makes a group whatever
// `group` says.
ContextControl::ContextControl(NBCore::APIClient& api, NBCore::AccountSession session, NBCore::ChatRoom room, QStringList ids,
                               bool group, std::shared_ptr<Clock> clock, Phase phase, QObject* parent)
    : QObject(parent),
      m_api(api),
      m_session(std::move(session)),
      m_room(std::move(room)),
      m_ids(std::move(ids)),
      m_group(group || m_ids.size() > 1),
      m_clock(std::move(clock)),
      m_phase(phase),
      m_names(names(m_ids, m_room.members))
{
    // There are no readings yet, so the agents keep the order of m_ids and their rows show
    // progress. Nothing is requested here; that starts with setRuns(), press() or a change to the
    // active phase.
    m_order = order();
    QList<ContextRows::Row> rows;
    for (const QString& agent : m_order)
        rows.append(row(agent));
    m_rows.update(std::move(rows));
}

ContextControl::~ContextControl()
{
    for (const auto& token : std::as_const(m_jobs))
        token->cancel();
}

QStringList ContextControl::order() const
{
    // An agent without a reading or a fraction sorts as -1, after all known ones, and the stable
    // sort keeps ties in the order of m_ids: a unknown, b 0.4, c 0.9, d unknown gives c, b, a, d.
    QList<std::pair<double, QString>> keyed;
    keyed.reserve(m_ids.size());
    for (const QString& agent : m_ids) {
        const auto found = m_values.constFind(agent);
        keyed.append({found == m_values.constEnd() ? -1.0 : found->fraction().value_or(-1.0), agent});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList agents;
    agents.reserve(keyed.size());
    for (const auto& [key, agent] : keyed)
        agents.append(agent);
    return agents;
}

// The reading of the first agent in the order, null when there is none. It points into m_values,
// so it must not be kept across a change to that hash.
const NBCore::ChatContextUsage* ContextControl::leading() const
{
    if (m_order.isEmpty())
        return nullptr;
    const auto found = m_values.constFind(m_order.first());
    return found == m_values.constEnd() ? nullptr : &*found;
}

QString ContextControl::hint() const
{
    const NBCore::ChatContextUsage* usage = leading();
    const std::optional<QString> summary = usage ? usage->summary() : std::nullopt;
    if (!summary)
        return QStringLiteral("上下文用量暂不可用");
    const QString prefix = m_group ? name(m_order.first()) + QStringLiteral(" · ") : QString();
    return prefix + QStringLiteral("上下文用量 ") + *summary;
}

double ContextControl::fraction() const
{
    const NBCore::ChatContextUsage* usage = leading();
    return usage ? usage->fraction().value_or(-1.0) : -1.0;
}

int ContextControl::band() const
{
    const NBCore::ChatContextUsage* usage = leading();
    const std::optional<NBCore::ContextBand> found = usage ? usage->band() : std::nullopt;
    return found ? int(*found) : -1;
}

void ContextControl::setOpened(bool value)
{
    if (m_opened == value)
        return;
    m_opened = value;
    emit openedChanged();
}

// Worked out from the current reading rather than stored, so the prompt vanishes once a reading no
// longer allows optimising. The confirm… getters test this before they dereference m_target.
bool ContextControl::confirming() const
{
    if (!m_target)
        return false;
    const auto usage = m_values.constFind(*m_target);
    return usage != m_values.constEnd() && usage->canOptimize();
}

namespace {

bool busy(const QHash<QString, NBCore::ChatContextUsage>& values, const std::optional<QString>& target)
{
    return target && values.value(*target).status == QLatin1String("busy");
}

} // namespace

QString ContextControl::confirmTitle() const
{
    if (!confirming())
        return {};
    // While the agent is busy the optimisation waits for the end of its turn, so the prompt speaks
    // of queueing.
    return busy(m_values, m_target) ? QStringLiteral("排队优化上下文？") : QStringLiteral("优化上下文？");
}

QString ContextControl::confirmAgent() const
{
    return confirming() ? *m_target : QString();
}

QString ContextControl::confirmName() const
{
    return confirming() ? name(*m_target) : QString();
}

QVariantList ContextControl::confirmPictures() const
{
    return confirming() ? portraitValues(pictures(*m_target)) : QVariantList();
}

QString ContextControl::confirmTiming() const
{
    if (!confirming())
        return {};
    return (busy(m_values, m_target) ? QStringLiteral("本轮结束后开始。") : QString()) + QString::fromUtf8(estimate);
}

QString ContextControl::confirmLabel() const
{
    if (!confirming())
        return {};
    return busy(m_values, m_target) ? QStringLiteral("确认排队") : QStringLiteral("确认优化");
}

QString ContextControl::footnote() const
{
    bool queued = false, compacting = false;
    for (const QString& agent : m_ids) {
        const auto usage = m_values.constFind(agent);
        if (usage == m_values.constEnd())
            continue;
        queued = queued || pendingStatus(*usage, QLatin1StringView("queued"));
        compacting = compacting || pendingStatus(*usage, QLatin1StringView("compacting"));
    }
    // Compacting outranks queued: with one agent in each state, only the estimate is shown,
    // without the note about the end of the turn.
    if (compacting)
        return QString::fromUtf8(estimate);
    if (queued)
        return QStringLiteral("本轮结束后开始。") + QString::fromUtf8(estimate);
    return {};
}

ContextRows::Row ContextControl::row(const QString& agent) const
{
    ContextRows::Row row;
    row.key = agent;
    row.name = name(agent);
    row.pictures = pictures(agent);
    const auto found = m_values.constFind(agent);
    const NBCore::ChatContextUsage* usage = found == m_values.constEnd() ? nullptr : &*found;
    if (usage) {
        row.fraction = usage->fraction().value_or(-1.0);
        const std::optional<NBCore::ContextBand> band = usage->band();
        row.band = band ? int(*band) : -1;
        row.summary = usage->summary().value_or(QString());
    }
    const QString status = usage ? usage->status : QString();
    // A failed or busy status hides the completed mark, which stays in m_completed until the next
    // request for the agent.
    if (status == QLatin1String("failed")) {
        row.status = QStringLiteral("优化失败");
        row.tone = ContextRows::Tone::Danger;
    } else if (status == QLatin1String("busy")) {
        row.status = QStringLiteral("执行中");
        row.tone = ContextRows::Tone::Secondary;
    } else if (m_completed.contains(agent)) {
        row.status = QStringLiteral("已优化");
        row.tone = ContextRows::Tone::Success;
    }

    using Action = ContextRows::Action;
    const bool readOnly = usage && usage->read_only.value_or(false);
    const auto set = [&row](Action action, const char* text = "") {
        row.action = action;
        row.actionText = QString::fromUtf8(text);
    };
    // The order of these tests is the rule. A failure comes first because fail() also drops the
    // reading, and the row would otherwise show endless progress instead of a retry. The test for
    // a missing reading comes second, so the later branches may dereference `usage`. When no
    // branch matches, the row keeps its default action.
    if (m_failures.contains(agent)) {
        set(Action::RetryFailed, "请求失败，重试");
    } else if (m_writing.contains(agent) || !usage) {
        set(Action::Progress);
    } else if (status == QLatin1String("queued") && readOnly) {
        set(Action::QueuedReadOnly, "已排队");
    } else if (status == QLatin1String("queued")) {
        set(Action::CancelQueue, "取消排队");
    } else if (status == QLatin1String("compacting")) {
        set(Action::Compacting, "优化中…");
    } else if (usage->canOptimize()) {
        set(Action::Wand, status == QLatin1String("failed") ? "重试" : "优化");
        row.tooltip = status == QLatin1String("busy")     ? QStringLiteral("排队优化")
                      : status == QLatin1String("failed") ? QStringLiteral("重试优化")
                                                          : QStringLiteral("优化上下文");
        row.accessibleName = row.name + QStringLiteral(" · ") + row.tooltip;
    } else if (status == QLatin1String("unsupported")) {
        set(Action::Unsupported, "不支持优化");
    } else if (status == QLatin1String("unavailable") && row.summary.isEmpty()) {
        set(Action::NoUsage, "暂无用量");
    } else if (readOnly) {
        set(Action::ReadOnly, "只读");
    } else if (row.summary.isEmpty()) {
        set(Action::RetryUnavailable, "暂不可用，重试");
    }
    return row;
}

void ContextControl::changed()
{
    // The order is renewed before the signal because hint(), fraction() and band() read its first
    // agent.
    m_order = order();
    QList<ContextRows::Row> rows;
    rows.reserve(m_order.size());
    for (const QString& agent : m_order)
        rows.append(row(agent));
    m_rows.update(std::move(rows));
    emit stateChanged();
}

void ContextControl::press()
{
    // A target left from an earlier opening is dropped first, so the panel does not open on an old
    // prompt. changed() is called here because refresh() does nothing outside the active phase.
    m_target.reset();
    setOpened(true);
    changed();
    refresh();
}

void ContextControl::refresh()
{
    if (m_phase != Phase::Active)
        return;
    for (const QString& agent : m_ids)
        if (!m_writing.contains(agent))
            request(agent, std::nullopt);
}

void ContextControl::act(const QString& agent)
{
    // What happens depends on the action the row offers now, not on what the caller saw, so a
    // press on a button that has since changed into a passive state does nothing.
    const auto rowOf = std::find_if(m_rows.rows().begin(), m_rows.rows().end(), [&](const auto& r) { return r.key == agent; });
    if (rowOf == m_rows.rows().end())
        return;
    // request() and changed() rebuild the rows, so `rowOf` must not be used after either call.
    switch (rowOf->action) {
    case ContextRows::Action::RetryFailed:
    case ContextRows::Action::RetryUnavailable: request(agent, std::nullopt); break;
    case ContextRows::Action::CancelQueue: request(agent, ContextAction::Cancel); break;
    case ContextRows::Action::Wand:
        // Only opens the prompt; the request is sent by confirm().
        m_target = agent;
        changed();
        break;
    default: break;
    }
}

void ContextControl::confirm()
{
    if (!confirming())
        return;
    // Copied because the reset below clears the target that the request still needs.
    const QString agent = *m_target;
    m_target.reset();
    changed();
    request(agent, ContextAction::Compact);
}

void ContextControl::dismissConfirmation()
{
    m_target.reset();
    changed();
}

void ContextControl::setPictures(const QHash<QString, Portrait>& pictures)
{
    if (pictures == m_pictures)
        return;
    m_pictures = pictures;
    changed();
}

QList<Portrait> ContextControl::pictures(const QString& agent) const
{
    const auto found = m_pictures.constFind(agent);
    return found == m_pictures.constEnd() ? QList<Portrait>() : QList<Portrait>{*found};
}

void ContextControl::setMembers(const QHash<QString, QString>& members)
{
    QHash<QString, QString> named = names(m_ids, members);
    // Stored even when no label changes; the rows are rebuilt only when a covered agent's label
    // differs.
    m_room.members = members;
    if (named == m_names)
        return;
    m_names = std::move(named);
    changed();
}

void ContextControl::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    // In a phase that is neither of these two, running jobs go on but request() starts no new
    // ones.
    if (phase == Phase::Active)
        refresh();
    else if (phase == Phase::Background)
        stop();
}

void ContextControl::setRuns(const QList<Execution>& runs)
{
    // Even an empty first list triggers a refresh, which the comparison below would skip as no
    // change.
    if (!m_runsSeen) {
        // The first look at the runs is the control's first appearance.
        m_runsSeen = true;
        m_runs = runs;
        refresh();
        return;
    }
    if (runs == m_runs)
        return;
    const auto hasRun = [](const QList<Execution>& list, const QString& agent) {
        return std::any_of(list.begin(), list.end(), [&](const Execution& run) { return run.agent == agent; });
    };
    const QList<Execution> previous = std::exchange(m_runs, runs);
    // Only the start or end of an agent's presence in the runs counts. From {a} to {a, b} asks for
    // b; from {a, b} to {b} asks for a with `afterReply` set; a second run of the same agent asks
    // for nothing.
    for (const QString& agent : m_ids) {
        const bool had = hasRun(previous, agent);
        if (had != hasRun(runs, agent))
            request(agent, std::nullopt, had);
    }
}

void ContextControl::request(const QString& agent, std::optional<ContextAction> action, bool afterReply)
{
    // While an action awaits its first reply, a further request is refused, so a plain read cannot
    // cancel the job that carries the action.
    if (m_writing.contains(agent) || m_phase != Phase::Active)
        return;
    // A late reply of the replaced job is then dropped instead of overwriting a newer one.
    if (const auto previous = m_jobs.constFind(agent); previous != m_jobs.constEnd())
        (*previous)->cancel();
    if (action)
        m_writing.insert(agent);
    m_failures.remove(agent);
    m_completed.remove(agent);
    auto token = std::make_shared<ConnectionToken>(ConnectionKey{});
    // A QCoro task runs at once up to its first suspension, so the token and the marks must be in
    // place before job() is called.
    m_jobs.insert(agent, token);
    changed();
    job(agent, action, afterReply, token);
}

void ContextControl::stop()
{
    for (const auto& token : std::as_const(m_jobs))
        token->cancel();
    m_jobs.clear();
    // A cancelled job leaves without calling receive() or fail(), so its mark must be cleared
    // here; otherwise request() would refuse the agent from then on. The readings stay, and the
    // rows still show the last known usage.
    m_writing.clear();
    m_target.reset();
    setOpened(false);
    changed();
}

// The parameters are taken by value because the coroutine outlives the call, and references to the
// caller's arguments could dangle after the first suspension.
QCoro::Task<void> ContextControl::job(QString agent, std::optional<ContextAction> action, bool afterReply,
                                      std::shared_ptr<ConnectionToken> token)
{
    // The control may go away while a request or a sleep runs: its destructor cancels the token, which
    // is checked before `this` is touched again.
    NBCore::APIClient& api = m_api;
    // Session, room id and clock are the coroutine's own; `api` is only a reference, so the client
    // must outlive every job.
    const NBCore::AccountSession session = m_session;
    const QString room = m_room.id();
    const std::shared_ptr<Clock> clock = m_clock;
    // At most 61 requests with 60 pauses between them: 300 seconds of pauses if every reply is
    // queued, 120 if every one is compacting.
    for (int attempt = 0; attempt <= 60; ++attempt) {
        if (token->cancelled())
            co_return;
        NBCore::ChatContextUsage reply;
        try {
            // The action goes out with the first attempt only; the later ones just read, or each
            // poll would order it again.
            reply = co_await api.chatContext(session, room, agent, attempt == 0 ? action : std::nullopt);
        } catch (...) {
            if (!token->cancelled())
                fail(agent);
            co_return;
        }
        if (token->cancelled())
            co_return;
        receive(agent, action, reply);
        std::chrono::milliseconds pause{0};
        // Right after a run ends the usage may not be there yet, so a first "unavailable" gets
        // another try after one second. On later attempts only a pending reply keeps the loop
        // going.
        if (afterReply && !action && attempt == 0 && reply.status == QLatin1String("unavailable"))
            pause = std::chrono::seconds(1);
        else if (!reply.pending() || attempt == 60)
            break;
        else
            pause = reply.status == QLatin1String("queued") ? std::chrono::seconds(5) : std::chrono::seconds(2);
        // A cancelled job leaves m_jobs alone, as the agent's entry may already hold the token of
        // the job that replaced it.
        if (!co_await Nembra::wait(clock, token, pause))
            co_return;
    }
    m_jobs.remove(agent);
    changed();
}

void ContextControl::receive(const QString& agent, const std::optional<ContextAction>& action, const NBCore::ChatContextUsage& reply)
{
    // The first reply ends the write, so a queued agent can be cancelled while its job is still
    // polling.
    m_writing.remove(agent);
    const auto previous = m_values.constFind(agent);
    // Compares with the stored reading, so it must run before the insertion below. Compacting
    // followed by ready marks the agent as optimised, for plain reads too; queued followed by
    // ready does not.
    if (action != ContextAction::Cancel && previous != m_values.constEnd() && previous->status == QLatin1String("compacting")
        && reply.status == QLatin1String("ready"))
        m_completed.insert(agent);
    m_values.insert(agent, reply);
    if (m_target == agent && !reply.canOptimize())
        m_target.reset();
    changed();
}

void ContextControl::fail(const QString& agent)
{
    m_writing.remove(agent);
    m_failures.insert(agent);
    if (m_target == agent)
        m_target.reset();
    // Without a reading the agent sorts last, and the next successful reply has no earlier state
    // from which it could count as completed.
    m_values.remove(agent);
    m_jobs.remove(agent);
    changed();
}

} // namespace Nembra
