/*
 * Drives the message input of one room: typed text, mention, attachment and dictation all end in
 * the room's draft, which the workspace stores. Workspace signals lead back into refresh(), which
 * derives the matching run, the destination and whether sending is possible, and then emits
 * changed() so that the view reads the derived values again. Work that finishes later checks first
 * that the world it started in still stands: sending and dictation compare the draft's
 * transaction, attachments compare the account, thread and draft state. For that to work, changes
 * of the draft's content must renew the transaction, as changeDraft() does.
 */
#include "Nembra/Timeline/ComposerModel.h"

#include "NBCore/Conversation/AssistantAddressing.h"
#include "NBCore/Text/CodePointOrder.h"
#include "Nembra/ContextMeter/ContextMeter.h"
#include "Nembra/Library/FileBrowser.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Workspace/Workspace.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace Nembra {

namespace {

// Without a focus state the application counts as active, so dictation and the gauge are not held
// back. Hidden and suspended both count as background; merely inactive stays apart because
// phaseMoved() treats it differently while the microphone is being authorised.
ContextControl::Phase contextPhase(const FocusState* focus)
{
    if (!focus)
        return ContextControl::Phase::Active;
    switch (focus->applicationState()) {
    case FocusState::ApplicationState::Active: return ContextControl::Phase::Active;
    case FocusState::ApplicationState::Hidden:
    case FocusState::ApplicationState::Suspended: return ContextControl::Phase::Background;
    case FocusState::ApplicationState::Inactive: break;
    }
    return ContextControl::Phase::Inactive;
}

// A member who is missing or has an empty name is shown by the user ID, so the result is empty
// only for an empty ID.
QString memberName(const QHash<QString, QString>& members, const QString& user)
{
    const QString name = members.value(user);
    return name.isEmpty() ? user : name;
}

} // namespace

ComposerModel::ComposerModel(Workspace* workspace, QString room, bool assistant, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_roomID(std::move(room)), m_assistant(assistant),
      m_voice(AudioInput::make(), workspace->clock()), m_voiceSettings(*workspace, m_voice), m_queue(this)
{
    // The stored text is taken over before draftsChanged is connected, so the first notification
    // does not look like a foreign change that must replace the editor's text.
    m_thread = m_workspace->drafts().value(m_roomID).thread;
    m_text = m_workspace->drafts().value(m_roomID).text;
    connect(workspace, &Workspace::draftsChanged, this, &ComposerModel::draftsMoved);
    connect(workspace, &Workspace::matrixChanged, this, &ComposerModel::roomMoved);
    connect(workspace, &Workspace::uploadProgressed, this, [this](const QString& room) {
        if (room == m_roomID)
            emit changed();
    });
    for (auto signal : {&Workspace::sendingChanged, &Workspace::queuesChanged, &Workspace::uploadsChanged,
                        &Workspace::stoppingChanged})
        connect(workspace, signal, this, &ComposerModel::refresh);
    for (auto signal : {&Workspace::signedSessionChanged, &Workspace::agentIDsChanged})
        connect(workspace, signal, this, &ComposerModel::updateContext);
    connect(workspace, &Workspace::signedSessionChanged, this, &ComposerModel::changed);
    for (auto signal :
         {&Workspace::matrixChanged, &Workspace::managersChanged, &Workspace::workersChanged, &Workspace::humansChanged})
        connect(workspace, signal, this, &ComposerModel::updateContextPictures);
    // Runs now and again whenever the workspace's focus state changes. The unique connection keeps
    // phaseMoved() from being called twice per change if the same object is seen again.
    const auto watchFocus = [this] {
        if (const std::shared_ptr<FocusState> focus = m_workspace->focusState())
            connect(focus.get(), &FocusState::stateChanged, this, &ComposerModel::phaseMoved, Qt::UniqueConnection);
    };
    connect(workspace, &Workspace::focusStateChanged, this, watchFocus);
    watchFocus();
    connect(&m_voiceSettings, &VoiceSettings::prepareRequested, this, &ComposerModel::prepareRecording);
    connect(&m_voice, &VoiceInput::sessionChanged, this, &ComposerModel::voiceMoved);
    // A dictation belongs to the room it was started in: the microphone stops as soon as another is chosen.
    connect(workspace, &Workspace::selectedChanged, this, [this] {
        if (m_workspace->selected() != m_roomID)
            m_voice.cancel();
    });
    roomMoved();
    updateContext();
    refresh();
}

ComposerModel::~ComposerModel()
{
    // A dictation does not outlive the composer it was for.
    m_voice.cancel();
}

QObject* ComposerModel::workspace() const
{
    return m_workspace;
}

void ComposerModel::panelGone()
{
    if (m_voice.session().stage() != VoiceSession::Stage::Idle)
        m_voice.cancel();
}

// ---- inputs

void ComposerModel::setActive(const QList<Execution>& active)
{
    if (active == m_active)
        return;
    // Stored before the gauge and refresh() are told, since refresh() picks the run from m_active
    // and a gauge created later is given the same list.
    m_active = active;
    if (m_context)
        m_context->setRuns(m_active);
    refresh();
}

// A room without a stored draft and a missing workspace both give an empty draft, so the getters
// need no check of their own. Code that must tell an empty draft from none asks hasDraft().
Draft ComposerModel::draft() const
{
    return m_workspace ? m_workspace->drafts().value(m_roomID, Draft()) : Draft();
}

bool ComposerModel::hasDraft() const
{
    return m_workspace && m_workspace->drafts().contains(m_roomID);
}

// Returns a copy, or nothing when the workspace no longer lists the room. Unlike draft(), it needs
// m_workspace to be set.
std::optional<NBCore::ChatRoom> ComposerModel::room() const
{
    const auto& rooms = m_workspace->matrix().rooms;
    const auto found = rooms.constFind(m_roomID);
    return found == rooms.cend() ? std::nullopt : std::optional(*found);
}

void ComposerModel::draftsMoved()
{
    const QString stored = draft().text;
    // Only a text that the editor did not write itself goes back into it: writing back every keystroke
    // would move the cursor and break an input method's composition.
    if (stored != m_text) {
        m_text = stored;
        emit textReplaced();
    }
    refresh();
}

void ComposerModel::roomMoved()
{
    const std::optional<NBCore::ChatRoom> current = room();
    const QHash<QString, QString> members = current ? current->members : QHash<QString, QString>();
    // A room that became encrypted loses its gauge though its members stayed.
    if (m_membersKnown && members == m_members)
        return updateContext();
    // Until this is set the comparison above is skipped, so the first call publishes the mentions
    // even for a room with no members, whose list equals the initial empty one.
    m_membersKnown = true;
    m_members = members;
    const QString user = m_workspace->user();
    QStringList ids;
    ids.reserve(members.size());
    for (auto member = members.cbegin(); member != members.cend(); ++member)
        if (member.key() != user)
            ids.append(member.key());
    // The hash yields its keys in no fixed order; sorting by code point keeps the mention list the
    // same from one update to the next.
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return NBCore::codePointLess(a, b); });
    QVariantList mentions;
    mentions.reserve(ids.size());
    for (const QString& id : std::as_const(ids))
        mentions.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), memberName(members, id)}});
    m_mentions = std::move(mentions);
    emit mentionsChanged();
    updateContext();
    refresh();
}

// Keeps the context gauge matched to the account, the room and the covered agents. The three make
// up an identity: while it is unchanged the gauge lives on and only learns the current members,
// and when it changes the gauge is replaced or dropped.
void ComposerModel::updateContext()
{
    const std::optional<NBCore::AccountSession> session = m_workspace->session();
    const std::optional<NBCore::ChatRoom> current = room();
    std::optional<QStringList> ids;
    if (session && current)
        ids = ContextMeter::covered(*current, m_workspace->user(), m_workspace->agentIDs());
    const QStringList identity =
        ids ? ContextMeter::identity(session->id().toString(QUuid::WithoutBraces), m_roomID, *ids) : QStringList();
    // Two empty identities are equal as well, so a room that had no gauge and still gets none
    // leaves here without a signal.
    if (identity == m_contextIdentity) {
        if (m_context && current)
            m_context->setMembers(current->members);
        return;
    }
    m_contextIdentity = identity;
    // Moving it out leaves m_context empty, which is the final state when no IDs are covered,
    // while the old gauge stays alive until the view has heard contextControlChanged().
    std::unique_ptr<ContextControl> old = std::move(m_context);
    if (ids) {
        const bool group = NBCore::usesGroupReadStatus(m_workspace->matrix(), m_roomID, m_assistant);
        m_context = std::make_unique<ContextControl>(m_workspace->api(), *session, *current, *ids, group,
                                                     m_workspace->clock(), contextPhase(m_workspace->focusState().get()));
        // A new gauge knows neither runs nor pictures; both are handed over before the view is
        // told of it.
        m_context->setRuns(m_active);
        updateContextPictures();
    }
    emit contextControlChanged();
    // The view lets go of the old gauge first.
    if (old)
        old.release()->deleteLater();
}

// Also called by updateContext() for a new gauge. Without a gauge or its room there is nothing to
// update, and the pictures are replaced as a whole, one for each covered agent.
void ComposerModel::updateContextPictures()
{
    const std::optional<NBCore::ChatRoom> current = m_context ? room() : std::nullopt;
    if (!current)
        return;
    QHash<QString, Portrait> pictures;
    for (const QString& agent : m_context->ids())
        pictures.insert(agent, m_workspace->portrait(agent, *current));
    m_context->setPictures(pictures);
}

void ComposerModel::phaseMoved()
{
    const ContextControl::Phase phase = contextPhase(m_workspace->focusState().get());
    if (m_context)
        m_context->setPhase(phase);
    // Another window in front cancels a dictation, unless the system is asking for the microphone.
    if (phase == ContextControl::Phase::Background ||
        (phase == ContextControl::Phase::Inactive && m_voice.session().stage() != VoiceSession::Stage::Authorizing))
        m_voice.cancel();
}

void ComposerModel::voiceMoved()
{
    // Another window in front may have been the system asking for the microphone; a window still
    // inactive once it has asked records nothing.
    if (m_voice.session().stage() == VoiceSession::Stage::Recording &&
        contextPhase(m_workspace->focusState().get()) != ContextControl::Phase::Active)
        return m_voice.cancel();
    // Partial transcripts come many times a second: only a change of what the dictation holds moves the rest.
    if (m_voice.holdsSend() != m_voiceHolds)
        refresh();
    // Comes after refresh(), so acceptVoice() and a submit() from it work with values that already
    // reflect the finished dictation.
    if (m_voice.session().stage() == VoiceSession::Stage::Ready)
        acceptVoice();
}

// Recomputes the derived state in order of dependence: the runs not being stopped, then the
// matching run, then the destination, and last whether sending is possible. It ends with changed()
// even if nothing differs, so callers with frequent events filter them first, as voiceMoved()
// does.
void ComposerModel::refresh()
{
    if (!m_workspace)
        return;
    const Draft current = draft();
    m_runs.clear();
    for (const Execution& run : std::as_const(m_active))
        if (!m_workspace->isStopping(run, m_roomID))
            m_runs.append(run);
    m_run.reset();
    if (!current.edit) {
        for (const Execution& run : std::as_const(m_runs)) {
            // The first match wins. A run outside a group matches whatever the target is; a group
            // run matches only if its agent is the draft's target. With group runs of agents A and
            // B and B as the target, B's run is taken; with an agent C as the target neither is,
            // and hint() becomes true. An edit never gets a run.
            if (!run.group || run.agent == current.target) {
                m_run = run;
                break;
            }
        }
    }
    // A run that cannot be steered stays in m_run, where queueOffered() can still use it, but the
    // message is then sent without a destination.
    m_destination = m_run && m_run->steer() ? m_run : std::nullopt;
    m_voiceHolds = m_voice.holdsSend();
    // Text of blanks alone does not count, though a file without text does. A draft whose earlier
    // attempt went to another target is held back too, and retryNotice() tells the user why.
    m_canSend = !busy() && !current.changesTarget(m_destination) && !m_voiceHolds &&
                (current.file || !current.text.trimmed().isEmpty());

    QList<ComposerQueue::Row> rows;
    const QList<QueuedDraft> queued = m_workspace->queues().value(m_roomID);
    rows.reserve(queued.size());
    for (qsizetype i = 0; i < queued.size(); ++i) {
        const QueuedDraft& entry = queued.at(i);
        const QString agent = entry.run().group ? u'@' + memberName(m_members, entry.run().agent) : QString();
        const QString file = entry.draft.file ? u' ' + entry.draft.file->name : QString();
        // The position shown counts from 1, and a file's name follows the text after a space. The
        // agent's name appears only for group runs.
        rows.append({entry.id(), int(i + 1), entry.failed, agent, entry.draft.text + file});
    }
    m_queue.update(std::move(rows));
    emit changed();
}

// ---- derived values

QString ComposerModel::text() const
{
    return m_text;
}

bool ComposerModel::voiceOffered() const
{
    return m_workspace && m_workspace->signedSession();
}

// True while an attachment is being read here or the workspace is sending for this room. Most
// actions that change or send the draft are refused meanwhile.
bool ComposerModel::busy() const
{
    return m_reading || (m_workspace && m_workspace->sending().contains(m_roomID));
}

QString ComposerModel::sendLabel() const
{
    const Draft current = draft();
    // An attempt still recorded once nothing is in progress means the last send was not confirmed,
    // so the button offers to repeat it. This goes before the label for an edit.
    if (!busy() && current.attempt())
        return QStringLiteral("重试");
    return current.edit ? QStringLiteral("更新") : QStringLiteral("发送");
}

QString ComposerModel::placeholder() const
{
    return m_destination ? QStringLiteral("补充当前任务…") : QStringLiteral("输入消息…");
}

bool ComposerModel::editing() const
{
    return draft().edit != nullptr;
}

bool ComposerModel::menusEnabled() const
{
    return !busy() && !editing();
}

bool ComposerModel::sourcesEnabled() const
{
    return menusEnabled() && !draft().file;
}

bool ComposerModel::queueOffered() const
{
    // Needs a matching run, steerable or not. A draft with an unconfirmed attempt can only be
    // retried, not queued.
    return m_run && m_canSend && !draft().attempt();
}

QString ComposerModel::targetName() const
{
    const QString target = draft().target;
    return target.isEmpty() ? QString() : memberName(m_members, target);
}

QString ComposerModel::chip() const
{
    // A running upload goes before the draft's file. The other chip methods follow the same order,
    // so name, detail and icon describe the same thing.
    if (m_workspace && m_workspace->uploads().contains(m_roomID))
        return QStringLiteral("upload");
    return draft().file ? QStringLiteral("draft") : QString();
}

QString ComposerModel::chipName() const
{
    if (const auto upload = m_workspace ? m_workspace->uploads().value(m_roomID) : nullptr)
        return upload->description;
    const Draft current = draft();
    return current.file ? current.file->name : QString();
}

QString ComposerModel::chipDetail() const
{
    if (const auto upload = m_workspace ? m_workspace->uploads().value(m_roomID) : nullptr)
        return upload->additionalDescription;
    const Draft current = draft();
    return current.file ? current.file->detail() : QString();
}

QString ComposerModel::chipIcon() const
{
    const QString kind = chip();
    if (kind == u"upload")
        return QStringLiteral("arrow.up.circle");
    if (kind.isEmpty())
        return {};
    // Only the answer "draft" gets this far, and chip() gives it only when the file is set, so the
    // file can be dereferenced.
    return draft().file->type().startsWith(u"image/") ? QStringLiteral("photo") : QStringLiteral("paperclip");
}

QString ComposerModel::chipFailure() const
{
    const Draft current = draft();
    if (chip() != u"draft" || busy() || !current.attempt())
        return {};
    // A file that already has its URI reached the server, so only the message failed; without one
    // the upload itself did.
    return current.file->uri ? QStringLiteral("已上传，发送失败") : QStringLiteral("上传失败");
}

bool ComposerModel::chipRemovable() const
{
    return chip() == u"draft" && !busy();
}

double ComposerModel::uploadFraction() const
{
    const auto upload = m_workspace ? m_workspace->uploads().value(m_roomID) : nullptr;
    // -1 stands both for no upload and for an upload whose fraction is not known.
    return upload ? upload->fraction().value_or(-1) : -1;
}

QString ComposerModel::uploadPercent() const
{
    const QLocale locale;
    // The unknown value -1 is raised to 0, so it shows as 0 percent; 0.426 becomes 42.6 and is
    // shown as 43. Digits and percent sign follow the user's locale.
    return locale.toString(std::max(0.0, uploadFraction()) * 100, 'f', 0) + locale.percent();
}

QString ComposerModel::status() const
{
    // An upload has its own chip with progress, so the status line stays empty beside it.
    if (!busy() || chip() == u"upload")
        return {};
    return m_reading ? QStringLiteral("读取附件…") : QStringLiteral("发送中…");
}

QString ComposerModel::retryNotice() const
{
    const Draft current = draft();
    if (busy() || !current.attempt())
        return {};
    return current.changesTarget(m_destination) ? QStringLiteral("运行已变化，无法按原目标重试。")
                                                : QStringLiteral("上次发送未确认。");
}

QString ComposerModel::banner() const
{
    const Draft current = draft();
    // The pointer leads into the local copy of the draft, which has to live until the body has
    // been read.
    const NBCore::ChatMessage* message = current.quote ? &*current.quote
                                         : current.edit ? &current.edit->message()
                                                        : nullptr;
    if (!message)
        return {};
    QString body = message->body();
    // One line: the banner names the message, it does not show it.
    body.replace(u'\n', u' ');
    return (current.edit ? QStringLiteral("编辑 · ") : QStringLiteral("回复 · ")) + body;
}

bool ComposerModel::hint() const
{
    // Asks for a target only if several runs are going and none of them matches the draft.
    return m_runs.size() >= 2 && !m_run && !editing();
}

QString ComposerModel::queueLabel() const
{
    return QStringLiteral("排队 · ") + QString::number(m_queue.rowCount());
}

void ComposerModel::setQueueOpen(bool open)
{
    if (open == m_queueOpen)
        return;
    m_queueOpen = open;
    emit queueOpenChanged();
}

// ---- editing

ComposerModel::ReturnAction ComposerModel::handleReturn(int modifiers, bool composing)
{
    // While an input method composes, Return confirms its text and must not send the message.
    if (composing)
        return ReturnAction::Ignore;
    // The keypad's Enter carries a modifier of its own; with it removed, that key submits like
    // Return. Return with Shift alone breaks the line, and other combinations such as Ctrl+Return
    // are ignored.
    const Qt::KeyboardModifiers held = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    if (held == Qt::NoModifier)
        return ReturnAction::Submit;
    return held == Qt::ShiftModifier ? ReturnAction::Newline : ReturnAction::Ignore;
}

// The way to change a draft's content: applies the change to the stored draft, creating it if
// there is none, and then gives it a new transaction. A send or dictation that still holds the old
// transaction finds the mismatch and gives up. Needs m_workspace to be set.
template <typename Change>
void ComposerModel::changeDraft(Change&& change)
{
    m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) {
        Draft& stored = drafts[m_roomID];
        change(stored);
        stored.setTransaction(newTransaction());
    });
}

void ComposerModel::setText(const QString& text)
{
    // Set before the draft is written: draftsMoved() then finds the stored text equal to m_text
    // and does not push it back into the editor.
    m_text = text;
    // Whoever types is not pointing: the row takes the editor's layout.
    updateExpanded(true);
    // The same text again must not renew the transaction, which would make a pending send or
    // dictation give up for no change.
    if (!m_workspace || draft().text == text)
        return;
    changeDraft([&](Draft& stored) { stored.text = text; });
}

void ComposerModel::chooseMention(const QString& user)
{
    // Clearing the target of a draft that does not exist would only store an empty one.
    if (!m_workspace || (user.isEmpty() && !hasDraft()))
        return;
    changeDraft([&](Draft& stored) { stored.target = user; });
}

void ComposerModel::attach(std::optional<Attachment> file)
{
    changeDraft([&](Draft& stored) { stored.file = std::move(file); });
}

void ComposerModel::removeAttachment()
{
    if (m_workspace && hasDraft())
        attach(std::nullopt);
}

// Gives the draft a new transaction without touching its content, so a send already scheduled for
// the old one is dropped, and then asks for the focus.
void ComposerModel::renewDraft()
{
    if (!m_workspace)
        return;
    if (hasDraft())
        m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts[m_roomID].setTransaction(newTransaction()); });
    emit draftFocusWanted();
}

void ComposerModel::focusForAppending()
{
    if (m_focused)
        return;
    // Remembered until the focus arrives, because focusMoved() decides then whether the request
    // still applies. An empty draft has nothing to append to.
    m_appendOnFocus = !draft().text.isEmpty();
    emit focusRequested();
}

bool ComposerModel::focusMoved(bool focused, bool composing, const QString& shown)
{
    if (focused == m_focused)
        return false;
    m_focused = focused;
    updateExpanded();
    // The request is cleared as it is read, so it counts for one gain of focus only, even if the
    // answer below is false.
    if (!focused || !std::exchange(m_appendOnFocus, false))
        return false;
    // True only if the editor shows the stored text and no input method is composing; otherwise a
    // cursor position meant for the draft would not fit what is on screen.
    return !composing && shown == draft().text;
}

void ComposerModel::setPointed(bool pointed)
{
    if (pointed == m_pointed)
        return;
    m_pointed = pointed;
    emit pointedChanged();
    updateExpanded();
}

// Lets the layout follow the focus, but not while the pointer is over the row, so that nothing
// moves away under it. If the focus comes while pointed, the row stays as it is until the pointer
// leaves and setPointed() calls again, or until setText() passes typed as true.
void ComposerModel::updateExpanded(bool typed)
{
    if ((m_pointed && !typed) || m_expanded == m_focused)
        return;
    m_expanded = m_focused;
    emit expandedChanged();
}

void ComposerModel::cancelContext()
{
    if (m_workspace && hasDraft() && !busy())
        m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts[m_roomID].cancelContext(); });
}

// ---- sending

void ComposerModel::submit()
{
    if (!m_canSend || !m_workspace)
        return;
    const std::optional<NBCore::AccountSession> session = m_workspace->session();
    const std::optional<QUuid> account = session ? std::optional(session->id()) : std::nullopt;
    // The stored draft: a draft that can be sent has text or a file, so it is stored.
    const QString transaction = draft().transaction();
    // Sending starts from the event loop, after the current event is done. Destination,
    // transaction and account are fixed now, so sendLater() can tell whether the user's request
    // still describes the present draft.
    QTimer::singleShot(0, this, [this, destination = m_destination, transaction, account] {
        sendLater(destination, transaction, account);
    });
}

QCoro::Task<> ComposerModel::sendLater(std::optional<Execution> destination, QString transaction,
                                       std::optional<QUuid> account)
{
    // Anything may have happened since the call: another account, another room, another version.
    if (!m_workspace)
        co_return;
    const std::optional<NBCore::AccountSession> session = m_workspace->session();
    const std::optional<QUuid> now = session ? std::optional(session->id()) : std::nullopt;
    if (now != account || m_workspace->selected() != m_roomID || !hasDraft() ||
        draft().transaction() != transaction)
        co_return;
    if (!draft().edit)
        emit sendStarted();
    // The workspace outlives the composer; nothing here is touched after the send.
    const QPointer<Workspace> workspace = m_workspace;
    co_await workspace->send(m_roomID, destination);
}

void ComposerModel::queueDraft()
{
    if (!queueOffered())
        return;
    // queueOffered() has just required m_run, so it is set here.
    m_workspace->enqueue(m_roomID, *m_run);
    setQueueOpen(true);
}

void ComposerModel::sendQueued(const QString& id)
{
    if (!m_workspace || busy())
        return;
    // value() returns a copy of the list, so the loop does not depend on the stored queue, which
    // may change once the entry is sent.
    for (const QueuedDraft& entry : m_workspace->queues().value(m_roomID)) {
        if (entry.id() == id) {
            // Goes out at once as a plain message, whether or not its run is still going.
            m_workspace->send(m_roomID, std::nullopt, false, entry);
            return;
        }
    }
}

void ComposerModel::removeQueued(const QString& id)
{
    // Without this check the index operator below would store an empty queue for the room.
    if (!m_workspace || !m_workspace->queues().contains(m_roomID))
        return;
    m_workspace->editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) {
        queues[m_roomID].removeIf([&](const QueuedDraft& entry) { return entry.id() == id; });
    });
}

// ---- attachments

void ComposerModel::setReading(bool reading)
{
    if (reading == m_reading)
        return;
    m_reading = reading;
    refresh();
}

void ComposerModel::readAttachment(ComposerFiles::Reader reader)
{
    // The task is not awaited: read() goes on by itself and reports through the draft or the
    // workspace's error.
    read(std::move(reader));
}

// Runs a reader and attaches its result if the composer still wants it. It starts only for a
// signed-in user and a draft with neither a file nor an edit. What was true at the start is copied
// before waiting, because account, room and draft can all change meanwhile.
QCoro::Task<> ComposerModel::read(ComposerFiles::Reader reader)
{
    const Draft before = draft();
    if (!m_workspace || busy() || before.file || before.edit || !m_workspace->signedSession())
        co_return;
    const std::optional<QString> thread = before.thread;
    const LoginSession signedIn = *m_workspace->signedSession();
    // Makes busy() true, so a second read started before this one ends is refused.
    setReading(true);
    // The composer may be destroyed during the wait. The pointer lives in the coroutine and is
    // tested first afterwards, before a member is touched.
    const QPointer<ComposerModel> self(this);
    std::optional<Attachment> result;
    QString failure;
    try {
        QCoro::Task<Attachment> reading = reader(signedIn);
        result = co_await std::move(reading);
    } catch (const std::exception& error) {
        failure = userMessage(error);
    }
    if (!self || !m_workspace)
        co_return;
    // Done before the checks below, so that the composer does not stay busy when the result is
    // dropped or the read failed.
    setReading(false);
    const std::optional<NBCore::AccountSession> session = m_workspace->session();
    const bool sameAccount = session && session->id() == signedIn.account.id();
    if (!result) {
        // An error is shown only to the account that asked for the file.
        if (sameAccount)
            m_workspace->setError(failure);
        co_return;
    }
    // A result that no longer fits is dropped without a word.
    const std::optional<NBCore::ChatRoom> current = room();
    const Draft now = draft();
    if (!sameAccount || !current || current->encrypted || m_workspace->isArchived(m_roomID) || now.thread != thread ||
        now.file || now.edit)
        co_return;
    // Only the file is set, so text typed during the read is kept.
    attach(std::move(result));
}

bool ComposerModel::attachLocal(const QUrl& file)
{
    // A local file URL gives its path and so does a URL without a scheme, such as a bare
    // /tmp/a.png; another scheme such as https gives an empty path and is refused.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.scheme().isEmpty() ? file.path() : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    readAttachment(ComposerFiles::local(path));
    // Says that the file was handed to the reader, not that it is attached: read() may still
    // refuse it or fail later.
    return true;
}

bool ComposerModel::acceptDrop(const QList<QUrl>& urls)
{
    // Conditions under which read() would give up silently are tested here first, so that the drop
    // itself is declined. Exactly one file is taken, as a draft holds one.
    if (busy() || editing() || draft().file || urls.size() != 1 || !urls.first().isLocalFile())
        return false;
    return attachLocal(urls.first());
}

void ComposerModel::attachPhoto(const QUrl& file)
{
    if (file.isLocalFile())
        readAttachment(ComposerFiles::localImage(file.toLocalFile()));
}

void ComposerModel::attachChosen(FileBrowser* chooser)
{
    if (chooser && chooser->chosenFile())
        readAttachment(ComposerFiles::library(*chooser->chosenFile()));
}

void ComposerModel::pasteImage(const QByteArray& bytes)
{
    readAttachment(ComposerFiles::image(bytes));
}

// ---- dictation

void ComposerModel::prepareRecording()
{
    const std::optional<NBCore::AccountSession> session = m_workspace ? m_workspace->session() : std::nullopt;
    if (!session)
        return;
    // A stable transaction to compare with when the transcript comes.
    if (!hasDraft())
        m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts.insert(m_roomID, Draft()); });
    // What acceptVoice() compares the transcript against. Typing, a new mention or a new
    // attachment renews the transaction, so a dictation begun before such a change is not
    // inserted.
    m_recordingTarget = RecordingTarget{session->id(), draft().transaction(), m_destination};
}

void ComposerModel::acceptVoice()
{
    const std::optional<NBCore::AccountSession> session = m_workspace ? m_workspace->session() : std::nullopt;
    // Recording and draft must still belong together: same account, room and transaction, an
    // active application and nothing in progress. If one of these fails the dictation is cancelled
    // and the draft stays untouched.
    const bool fits = m_voice.canInsert() && m_recordingTarget &&
                      contextPhase(m_workspace->focusState().get()) == ContextControl::Phase::Active &&
                      m_workspace->selected() == m_roomID && session && session->id() == m_recordingTarget->account &&
                      draft().transaction() == m_recordingTarget->transaction && !busy();
    if (!fits) {
        m_voice.cancel();
        return;
    }
    // Read before insert(), which moves the recorder on to a new session.
    const bool send = m_voice.session().shouldSend();
    // Inserted into a copy: the recorder tells its new session before the workspace is written.
    Draft next = draft();
    m_voice.insert(next);
    m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts.insert(m_roomID, next); });
    // A destination that changed during the dictation stops only the automatic sending: the text
    // is already in the draft, and the user gets the focus to decide. submit() still checks
    // m_canSend.
    if (send && m_recordingTarget->run == m_destination)
        submit();
    else
        emit draftFocusWanted();
}

} // namespace Nembra
