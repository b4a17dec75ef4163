/*
 * Turns workspace state into one message's read label and merges freshly fetched receipts back
 * into that state. Changed inputs go through findMessage(), which copies the message, and then
 * derive(), which is the only writer of the label and the receipt target; signals that leave the
 * message alone go straight to derive(). A fetch runs as a detached coroutine whose result returns
 * through a callback and apply(). The token in m_reload says which fetch is current, so an
 * abandoned one can neither change the flags nor merge anything.
 */
#include "Nembra/ReadStatusView/ReadStatusModel.h"

#include "NBCore/APIClient/Cancellation.h"
#include "NBCore/Conversation/AssistantAddressing.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/ReadStatusView/SessionReceipts.h"
#include "Nembra/Workspace/Workspace.h"

#include <QVariantMap>

#include <functional>

namespace Nembra {

namespace {

// Fire and forget: the model, which may be gone by then, decides what the reply still means.
QCoro::Task<> loadReceipts(QPointer<ReadStatusModel> model, QPointer<Workspace> workspace,
                           NBCore::AccountSession account, QString room, QString target,
                           std::shared_ptr<NBCore::Cancellation> token,
                           std::function<void(const QList<NBCore::MatrixEvent>*)> done)
{
    // QCoro starts a task at once, so the workspace is dereferenced before the first suspension,
    // while the caller's null check still holds. Nothing after the wait touches it.
    QList<NBCore::MatrixEvent> events;
    bool failed = false;
    // Catches everything, including the failure of an aborted request, because nobody awaits this
    // task; the callback sorts out cancellations by the token.
    try {
        events = co_await sessionReceipts(workspace->sharedAPI(), account, room, target, token);
    } catch (...) {
        failed = true;
    }
    // The callback captures the model as a raw pointer, so it may run only while the QPointer is
    // still set.
    if (model)
        done(failed ? nullptr : &events);
}

} // namespace

ReadStatusModel::ReadStatusModel(QObject* parent) : QObject(parent) {}

// Cancels directly instead of through cancelReload(), which would also emit loading signals from
// an object being destroyed. The running coroutine shares ownership of the token, so it can still
// read it afterwards.
ReadStatusModel::~ReadStatusModel()
{
    if (m_reload)
        m_reload->cancel();
}

QObject* ReadStatusModel::workspaceObject() const
{
    return m_workspace;
}

void ReadStatusModel::setWorkspace(QObject* workspace)
{
    // An object that is no Workspace casts to null and is handled like clearing the property.
    Workspace* next = qobject_cast<Workspace*>(workspace);
    if (next == m_workspace)
        return;
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    cancelReload();
    m_workspace = next;
    if (next) {
        // A feed change may replace the message itself, so it is looked up again. The signals
        // below only alter how the copied message is labelled, so deriving is enough.
        connect(next, &Workspace::roomFeedChanged, this, [this](const QString& room) {
            if (room == m_room)
                findMessage();
        });
        for (const auto signal : {&Workspace::receiptsChanged, &Workspace::agentIDsChanged, &Workspace::humanIDsChanged})
            connect(next, signal, this, &ReadStatusModel::derive);
    }
    emit workspaceChanged();
    findMessage();
}

void ReadStatusModel::setRoomId(const QString& room)
{
    if (room == m_room)
        return;
    // Dropped before m_room changes: apply() merges into whatever m_room names at that time, so a
    // late reply would otherwise reach the wrong room.
    cancelReload();
    m_room = room;
    emit roomIdChanged();
    findMessage();
}

void ReadStatusModel::setMessageId(const QString& message)
{
    if (message == m_message)
        return;
    cancelReload();
    m_message = message;
    emit messageIdChanged();
    // Closed before findMessage(), so that the new target found by derive() does not start a
    // reload for a popover the user opened on another message.
    if (m_open) {
        m_open = false;
        emit openChanged();
    }
    setUnavailable(false);
    findMessage();
}

void ReadStatusModel::setAssistant(bool assistant)
{
    if (assistant == m_assistant)
        return;
    m_assistant = assistant;
    emit assistantChanged();
    // The flag only feeds the group decision, so the message need not be looked up again.
    derive();
}

// Builds the rows anew on every call. When the workspace no longer holds the room, the readers are
// still listed, with an empty picture list.
QVariantList ReadStatusModel::readers() const
{
    QVariantList rows;
    const NBCore::ChatRoom* room = nullptr;
    if (m_workspace) {
        const auto held = m_workspace->matrix().rooms.constFind(m_room);
        if (held != m_workspace->matrix().rooms.cend())
            room = &*held;
    }
    for (const MessageReader& reader : readFirst(m_label.readers)) {
        QVariantList pictures;
        if (room)
            pictures.append(QVariant::fromValue(m_workspace->portrait(reader.id, *room)));
        rows.append(QVariantMap{{QStringLiteral("id"), reader.id},
                                {QStringLiteral("name"), reader.name},
                                {QStringLiteral("read"), reader.read},
                                {QStringLiteral("pictures"), pictures}});
    }
    return rows;
}

void ReadStatusModel::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    emit openChanged();
    // m_open is already set here, so a target change seen by derive() while the popover shows
    // restarts the fetch.
    if (open)
        reload();
    else
        cancelReload();
}

void ReadStatusModel::findMessage()
{
    // Reset first, so a message missing from the feed leaves none shown, and derive() then clears
    // the label and target. The copy keeps derive() independent of later changes to the feed's
    // list.
    m_shown.reset();
    if (m_workspace && !m_message.isEmpty()) {
        const auto feed = m_workspace->feeds().constFind(m_room);
        if (feed != m_workspace->feeds().cend()) {
            // Own messages are mostly recent: look from the end.
            for (auto it = feed->messages.crbegin(); it != feed->messages.crend(); ++it) {
                if (it->id() == m_message) {
                    m_shown = *it;
                    break;
                }
            }
        }
    }
    derive();
}

// Computes label, group flag and target from scratch and signals only what differs. With the
// workspace, message, room or feed missing, all three fall back to their empty defaults.
void ReadStatusModel::derive()
{
    const bool emptyBefore = emptyShown();
    ReadLabel next;
    QString target;
    bool group = false;
    if (m_workspace && m_shown) {
        const Workspace& ws = *m_workspace;
        const auto room = ws.matrix().rooms.constFind(m_room);
        const auto feed = ws.feeds().constFind(m_room);
        if (room != ws.matrix().rooms.cend() && feed != ws.feeds().cend()) {
            // Stands in for a room without any receipts yet; static, so the reference handed on
            // refers to a living object.
            static const ReadPositions none;
            const auto positions = ws.receipts().constFind(m_room);
            group = NBCore::usesGroupReadStatus(ws.matrix(), m_room, m_assistant);
            next = readLabel(*feed, *room, *m_shown, positions == ws.receipts().cend() ? none : *positions,
                             ws.agentIDs(), ws.humanIDs(), group);
            // Receipts name the latest version: a message "$a" last edited by "$c" gives the
            // target "$c", an unedited one gives "$a" itself.
            target = feed->latestID.value(m_message, m_message);
        }
    }
    if (next != m_label || group != m_group) {
        m_label = std::move(next);
        m_group = group;
        emit labelChanged();
    }
    if (emptyShown() != emptyBefore)
        emit emptyShownChanged();
    // Comes last because reload() reads m_target. The cancel must precede it, since reload() does
    // nothing while m_loading is set.
    if (target != m_target) {
        m_target = target;
        // A new edit while the popover shows: its receipts are those of the new version.
        if (m_open) {
            cancelReload();
            reload();
        }
    }
}

void ReadStatusModel::reload()
{
    if (!m_workspace || m_loading || m_target.isEmpty())
        return;
    const std::optional<NBCore::AccountSession> session = m_workspace->session();
    if (!session)
        return;
    // The token is stored before the fetch starts, because the coroutine runs at once and its
    // callback compares against m_reload.
    const auto token = std::make_shared<NBCore::Cancellation>();
    m_reload = token;
    setUnavailable(false);
    setLoading(true);
    // Account and target are captured as they are now, so that apply() can tell whether either
    // changed during the wait.
    const QUuid account = session->id();
    const QString target = m_target;
    loadReceipts(this, m_workspace, *session, m_room, target, token,
                 [this, token, account, target](const QList<NBCore::MatrixEvent>* events) {
                     // Another reload may own the loading flag by now, so a superseded reply
                     // leaves without touching it.
                     if (token != m_reload)
                         return;
                     m_reload.reset();
                     setLoading(false);
                     if (!events) {
                         if (!token->cancelled())
                             setUnavailable(true);
                         return;
                     }
                     apply(token, account, target, *events);
                 });
}

void ReadStatusModel::apply(const std::shared_ptr<NBCore::Cancellation>& token, const QUuid& account,
                            const QString& target, const QList<NBCore::MatrixEvent>& events)
{
    if (token->cancelled() || !m_workspace)
        return;
    Workspace& ws = *m_workspace;
    const std::optional<NBCore::AccountSession> session = ws.session();
    // Signed out, another account, or the message edited since: the receipts belong elsewhere.
    if (!session || session->id() != account || !m_shown || m_target != target || events.isEmpty())
        return;
    if (!ws.matrix().rooms.contains(m_room))
        return;
    // The copy keeps the edit and the rebuild on the same room even if a signal handler changes
    // m_room in between.
    const QString room = m_room;
    ws.editMatrix([&](NBCore::MatrixState& state) {
        const auto held = state.rooms.find(room);
        if (held != state.rooms.end())
            ingestMac(*held, events);
    });
    ws.rebuild(room);
}

// Clears the token as well as cancelling it, so a late callback no longer matches. Does nothing
// when no reload runs.
void ReadStatusModel::cancelReload()
{
    if (!m_reload)
        return;
    m_reload->cancel();
    m_reload.reset();
    setLoading(false);
}

// emptyShown() is computed from the readers, loading and unavailable, so each writer compares it
// before and after. With no readers and no failure, starting a load turns it from true to false
// and emits both signals.
void ReadStatusModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    const bool emptyBefore = emptyShown();
    m_loading = loading;
    emit loadingChanged();
    if (emptyShown() != emptyBefore)
        emit emptyShownChanged();
}

void ReadStatusModel::setUnavailable(bool unavailable)
{
    if (unavailable == m_unavailable)
        return;
    const bool emptyBefore = emptyShown();
    m_unavailable = unavailable;
    emit unavailableChanged();
    if (emptyShown() != emptyBefore)
        emit emptyShownChanged();
}

} // namespace Nembra
