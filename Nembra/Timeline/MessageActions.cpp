// What a user can do with one message of the room view: follow its links, open a member's card, and
// the context menu's copy, locate, quote, thread, edit and retract.
#include "Nembra/Timeline/RoomTimeline.h"

#include "NBCore/Conversation/AssistantAddressing.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/MessageMentions/MessageMentions.h"
#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "Nembra/Links/DesktopServices.h"
#include "Nembra/Links/LinkRouter.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

// Resolves a link inside a bubble to the member it names and returns the id, name and pictures for
// the card. The map is empty when the key has no row, the row is not a bubble or the link names no
// member.
QVariantMap RoomTimeline::mention(const QString& key, const QString& link) const
{
    const TimelineRowData* data = rowData(key);
    if (!data || data->kind != TimelineRowData::Kind::Bubble)
        return {};
    const NBCore::ChatMessage& message = data->bubble.message;
    const auto hidden = NBCore::redundantAssistantRecipient(message, m_scope.user, m_scope.peer);
    const MessageMentions mentions(m_scope.members, ChatMemberText::addressed(message.content(), hidden));
    const auto member = mentions.member(link);
    if (!member)
        return {};
    // Without a loaded room, a bare one built from the row's id stands in for the portrait lookup.
    const NBCore::ChatRoom room = m_room.value_or(NBCore::ChatRoom(m_row.id));
    return {{QStringLiteral("id"), member->id},
            {QStringLiteral("name"), member->name},
            {QStringLiteral("pictures"), portraitValues({m_workspace->portrait(member->id, room)})}};
}

// `routeLink` takes the decision from the link, the `external` wish and the current task index;
// the switch only carries it out. A panel link is not opened here but kept in `m_webLink`, which
// the view learns of through the signal.
void RoomTimeline::openLink(const QString& link, bool external)
{
    if (!m_workspace)
        return;
    const LinkRoute route = routeLink(link, external, *m_workspace->taskIndex());
    switch (route.kind) {
    case LinkRoute::Kind::Discard:
        return;
    case LinkRoute::Kind::Room:
        return m_workspace->openRoom(route.room);
    case LinkRoute::Kind::MissingTask:
        return m_workspace->setError(QStringLiteral("暂时找不到该任务的协作房间，请刷新后重试。"));
    case LinkRoute::Kind::Panel:
        // Opening the link that the panel already holds emits nothing.
        if (m_webLink != route.url) {
            m_webLink = route.url;
            emit webLinkChanged();
        }
        return;
    case LinkRoute::Kind::System:
        if (DesktopServices* desktop = DesktopServices::current())
            desktop->openExternally(route.url);
        return;
    }
}

// `m_webLink` is left set, so the panel keeps its page while the link also opens outside.
void RoomTimeline::openWebLinkOutside()
{
    if (DesktopServices* desktop = DesktopServices::current(); desktop && !m_webLink.isEmpty())
        desktop->openExternally(m_webLink);
}

void RoomTimeline::closeWebLink()
{
    if (m_webLink.isEmpty())
        return;
    m_webLink.clear();
    emit webLinkChanged();
}

// Gathers the state of the row, the room's draft and any running send into one snapshot. `menu`
// and `act` both go through it, so an entry is shown and accepted under the same conditions.
MessageMenuInputs RoomTimeline::menuInputs(const TimelineRowData& row) const
{
    const NBCore::ChatMessage& message = row.bubble.message;
    // `value` gives a blank draft when the room has none, without storing it.
    const Draft draft = m_workspace->drafts().value(m_row.id);
    const NBCore::MatrixEvent* stored = nullptr;
    // `stored` stays null while the room is not loaded or does not hold the event, which makes
    // `storedMessage` false and keeps "edit" out of the menu.
    if (m_room)
        if (const auto found = m_room->events().constFind(message.id()); found != m_room->events().cend())
            stored = &*found;
    return {
        .soleAssistant = row.terms.soleAssistant,
        .own = row.terms.own,
        .canWrite = m_canWrite,
        .canRedact = m_canRedact,
        .searching = m_searching,
        .draftEditing = draft.edit != nullptr,
        .draftFile = draft.file.has_value(),
        .draftThread = draft.thread.has_value(),
        .sending = m_workspace->sending().contains(m_row.id),
        .storedMessage = stored && stored->type() == u"m.room.message",
        .content = message.content(),
        .timestamp = message.timestamp(),
    };
}

QVariantList RoomTimeline::menu(const QString& key) const
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data || data->kind != TimelineRowData::Kind::Bubble)
        return {};
    QVariantList entries;
    for (const MessageMenuEntry& entry : messageMenu(menuInputs(*data)))
        entries.append(QVariantMap{{QStringLiteral("action"), entry.action},
                                   {QStringLiteral("text"), entry.text},
                                   {QStringLiteral("destructive"), entry.destructive}});
    return entries;
}

void RoomTimeline::act(const QString& key, const QString& action)
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data || data->kind != TimelineRowData::Kind::Bubble)
        return;
    // Only what the menu offers at this moment.
    const auto entries = messageMenu(menuInputs(*data));
    // An entry picked from an open menu may have lapsed since, such as "edit" once a send has
    // started; it is then ignored. "date" passes this check but has no branch below, so it does
    // nothing.
    if (std::none_of(entries.cbegin(), entries.cend(), [&](const MessageMenuEntry& e) { return e.action == action; }))
        return;
    const NBCore::ChatMessage& message = data->bubble.message;
    const QString room = m_row.id;
    if (action == u"copy") {
        if (DesktopServices* desktop = DesktopServices::current())
            desktop->copy(data->bubble.text);
    } else if (action == u"locate") {
        // The jump finds the bubble that shows the message, centres it and closes the search.
        m_reading->jump(message.id());
    } else if (action == u"quote") {
        // `drafts[room]` creates the draft when there is none. Only the quote and the transaction
        // are set, so text already typed stays.
        m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) {
            Draft& draft = drafts[room];
            draft.quote = message;
            draft.setTransaction(newTransaction());
        });
        focusDraft();
    } else if (action == u"thread") {
        // The thread's root comes from the message itself, else from the event the room holds
        // under the same id; failing both, the message is its own root.
        std::optional<QString> root = FeedContent::thread(message.content());
        if (!root && m_room)
            if (const auto stored = m_room->events().constFind(message.id()); stored != m_room->events().cend())
                root = FeedContent::thread(stored->content());
        // The lambda takes everything as parameters because the coroutine frame keeps copies of
        // those, while captures would be gone with the temporary lambda after the first
        // suspension. The `QPointer`s tell after the wait whether the workspace and the reading
        // still exist.
        [](QPointer<Workspace> workspace, QPointer<RoomReading> reading, QString room, QString root) -> QCoro::Task<> {
            const bool found = workspace && co_await workspace->locate(room, root);
            // The user may have gone to another room meanwhile: that room's thread stays as it is.
            if (!workspace || workspace->selected() != room)
                co_return;
            if (found)
                workspace->switchThread(room, root);
            else if (reading)
                reading->failJump(root);
        }(m_workspace, m_reading, room, root.value_or(message.id()));
    } else if (action == u"edit") {
        // The right side is evaluated before `drafts[room]`, so `value` sees the draft as it was,
        // or a blank one when there is none.
        m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts[room] = drafts.value(room).editing(message); });
        focusDraft();
    } else if (action == u"retract") {
        // Nothing is sent yet: the message id waits here until `confirmRetract` or `cancelRetract`
        // takes it.
        m_retracting = message.id();
        emit retractingChanged();
    }
}

void RoomTimeline::cancelRetract()
{
    if (!m_retracting)
        return;
    m_retracting.reset();
    emit retractingChanged();
}

void RoomTimeline::confirmRetract()
{
    // Taking the id out first means that a second confirmation finds nothing and sends nothing.
    const std::optional<QString> event = std::exchange(m_retracting, std::nullopt);
    if (!event || !m_workspace)
        return;
    emit retractingChanged();
    const TimelineRowData* data = rowData(*event);
    // Read now, because the row may be gone when the request runs. A row that is already missing
    // leaves the sender empty, which does not match a signed-in user.
    const QString sender = data ? data->bubble.message.sender() : QString();
    QPointer<Workspace> workspace = m_workspace;
    const QString room = m_row.id;
    // The closure holds copies and a `QPointer` but not the timeline, so the request does not
    // depend on this object still being there.
    workspace->perform(nullptr, [workspace, room, event = *event, sender](NBCore::AccountSession account) -> QCoro::Task<> {
        // The rights are checked again at the moment of sending: they may have been lost meanwhile.
        if (!workspace || sender != workspace->user() || !workspace->canPost(room) ||
            !workspace->canPost(room, QStringLiteral("m.room.redaction")))
            return []() -> QCoro::Task<> { co_return; }();
        return workspace->api().redact(std::move(account), room, event, newTransaction());
    });
}

} // namespace Nembra
