#pragma once

#include "Nembra/ContextMeter/ContextControl.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Timeline/ComposerFiles.h"
#include "Nembra/Timeline/ComposerQueue.h"
#include "Nembra/Voice/VoiceInput.h"
#include "Nembra/VoiceControls/VoiceSettings.h"
#include "Nembra/Workspace/Draft.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

namespace Nembra {

class FileBrowser;
class Workspace;

// The composer of one room and thread: what it may send and where, the panel's texts and the menus, over
// the room's draft, queue, send and upload that live on the workspace. It keeps only what is its own (an
// attachment being read, the queue's disclosure, the dictation); a change of thread makes a new one.
// Every property re-signals with `changed` when one of its inputs moves; the editor's text is the
// exception: it is written by the editor and told back with `textReplaced` only when it changed elsewhere.
class ComposerModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("Nembra/Library/FileBrowser.h")
    Q_PROPERTY(QString text READ text NOTIFY textReplaced)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool inThread READ inThread CONSTANT)
    // The menus: both enabled, the three sources of a file, "排队发送", the mention menu at all.
    Q_PROPERTY(bool menusEnabled READ menusEnabled NOTIFY changed)
    Q_PROPERTY(bool sourcesEnabled READ sourcesEnabled NOTIFY changed)
    Q_PROPERTY(bool queueOffered READ queueOffered NOTIFY changed)
    Q_PROPERTY(bool mentionMenu READ mentionMenu CONSTANT)
    // The members to mention, as {id, name}, by user id.
    Q_PROPERTY(QVariantList mentions READ mentions NOTIFY mentionsChanged)
    Q_PROPERTY(QString targetName READ targetName NOTIFY changed)
    // The chip: "" (none), "upload" or "draft".
    Q_PROPERTY(QString chip READ chip NOTIFY changed)
    Q_PROPERTY(QString chipName READ chipName NOTIFY changed)
    Q_PROPERTY(QString chipDetail READ chipDetail NOTIFY changed)
    Q_PROPERTY(QString chipIcon READ chipIcon NOTIFY changed)
    Q_PROPERTY(QString chipFailure READ chipFailure NOTIFY changed)
    Q_PROPERTY(bool chipRemovable READ chipRemovable NOTIFY changed)
    // The upload's share from 0 to 1, or -1 while its size is unknown, and its label.
    Q_PROPERTY(double uploadFraction READ uploadFraction NOTIFY changed)
    Q_PROPERTY(QString uploadPercent READ uploadPercent NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString retryNotice READ retryNotice NOTIFY changed)
    Q_PROPERTY(QString banner READ banner NOTIFY changed)
    Q_PROPERTY(bool hint READ hint NOTIFY changed)
    Q_PROPERTY(QString queueLabel READ queueLabel NOTIFY changed)
    Q_PROPERTY(bool queueOpen READ queueOpen WRITE setQueueOpen NOTIFY queueOpenChanged)
    Q_PROPERTY(QAbstractItemModel* queue READ queue CONSTANT)
    // The dictation: the recorder and its controls' choices, made with the composer and gone with it.
    Q_PROPERTY(Nembra::VoiceInput* voice READ voice CONSTANT)
    Q_PROPERTY(Nembra::VoiceSettings* voiceSettings READ voiceSettings CONSTANT)
    // The voice controls are offered while signed in.
    Q_PROPERTY(bool voiceOffered READ voiceOffered NOTIFY changed)
    // The context gauge of the room's agents; none without one.
    Q_PROPERTY(QObject* contextControl READ contextControl NOTIFY contextControlChanged)
    // Whose picture cache the gauge's faces use.
    Q_PROPERTY(QObject* workspace READ workspace CONSTANT)
    // The input row's layout: expanded while the editor has the focus. While the pointer rests on the
    // conversation (the list, its banners, the composer) the row keeps the layout it has, so that nothing
    // there moves under the pointer; it takes the editor's state once the pointer leaves or the user types.
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(bool pointed READ pointed WRITE setPointed NOTIFY pointedChanged)

public:
    enum class ReturnAction { Ignore, Newline, Submit };
    Q_ENUM(ReturnAction)

    // The dictation records from the microphone that `AudioInput::make` gives.
    ComposerModel(Workspace* workspace, QString room, bool assistant, QObject* parent = nullptr);
    ~ComposerModel() override;

    // The room's running agent runs that the user may address, as the room view gives them.
    void setActive(const QList<Execution>& active);
    const QList<Execution>& active() const { return m_active; }

    QString text() const;
    bool busy() const;
    bool canSend() const { return m_canSend; }
    QString sendLabel() const;
    QString placeholder() const;
    bool editing() const;
    bool inThread() const { return m_thread.has_value(); }
    const std::optional<QString>& thread() const { return m_thread; }
    bool menusEnabled() const;
    bool sourcesEnabled() const;
    bool queueOffered() const;
    bool mentionMenu() const { return !m_assistant; }
    const QVariantList& mentions() const { return m_mentions; }
    QString targetName() const;
    QString chip() const;
    QString chipName() const;
    QString chipDetail() const;
    QString chipIcon() const;
    QString chipFailure() const;
    bool chipRemovable() const;
    double uploadFraction() const;
    QString uploadPercent() const;
    QString status() const;
    QString retryNotice() const;
    QString banner() const;
    bool hint() const;
    QString queueLabel() const;
    bool queueOpen() const { return m_queueOpen; }
    void setQueueOpen(bool open);
    QAbstractItemModel* queue() { return &m_queue; }
    ComposerQueue& queueRows() { return m_queue; }
    VoiceInput* voice() { return &m_voice; }
    VoiceSettings* voiceSettings() { return &m_voiceSettings; }
    bool voiceOffered() const;
    QObject* contextControl() const { return m_context.get(); }
    QObject* workspace() const;
    bool reading() const { return m_reading; }

    // The running runs without those being stopped; the run the draft would supplement; that run when it
    // takes supplements.
    const QList<Execution>& runs() const { return m_runs; }
    const std::optional<Execution>& run() const { return m_run; }
    const std::optional<Execution>& destination() const { return m_destination; }

    // What the Return key does, given its modifiers and whether an input method is composing.
    Q_INVOKABLE static Nembra::ComposerModel::ReturnAction handleReturn(int modifiers, bool composing);
    // Hands the draft to sending on a later turn, if it may be sent.
    Q_INVOKABLE void submit();
    // The editor's text after an edit; the draft gets a new transaction.
    Q_INVOKABLE void setText(const QString& text);
    // Addresses the draft to a member; an empty id addresses nobody.
    Q_INVOKABLE void chooseMention(const QString& user);
    // "排队发送": the draft waits behind the run.
    Q_INVOKABLE void queueDraft();
    // A queued draft's "提前发送" or "重试": sent now as a plain message.
    Q_INVOKABLE void sendQueued(const QString& id);
    Q_INVOKABLE void removeQueued(const QString& id);
    Q_INVOKABLE void removeAttachment();
    // "改为新草稿": the same content under a new transaction.
    Q_INVOKABLE void renewDraft();
    // The banner's "取消": leaves the edit or drops the reply.
    Q_INVOKABLE void cancelContext();
    // A local file by path or file URL; false when it names no regular file.
    Q_INVOKABLE bool attachLocal(const QUrl& file);
    // A drop: exactly one file URL while the draft can take a file.
    Q_INVOKABLE bool acceptDrop(const QList<QUrl>& urls);
    // A picked picture of this computer, or pasted image bytes.
    Q_INVOKABLE void attachPhoto(const QUrl& file);
    Q_INVOKABLE void pasteImage(const QByteArray& bytes);
    // The file that the library's chooser handed over last.
    Q_INVOKABLE void attachChosen(Nembra::FileBrowser* chooser);
    // The voice controls call it when a recording starts: the dictation belongs to the draft as it is now.
    void prepareRecording();
    // The panel left the screen (the room can no longer be written in): a dictation ends with it.
    void panelGone();
    // Takes the finished dictation into the draft, sends it when asked, or drops it.
    Q_INVOKABLE void acceptVoice();
    // Asks for the editor's focus on behalf of the room view; unless the editor has it already, a text
    // that is there gets the cursor at its end when the focus arrives.
    void focusForAppending();
    // The editor took or lost the focus, or was handed to this composer with the focus it has. True when
    // its cursor goes to the end of `shown`: the focus was asked for to append, no input method is
    // composing, and the editor shows the draft's text.
    Q_INVOKABLE bool focusMoved(bool focused, bool composing, const QString& shown);
    bool focused() const { return m_focused; }
    bool expanded() const { return m_expanded; }
    bool pointed() const { return m_pointed; }
    void setPointed(bool pointed);

    // Reads an attachment with `reader` into the draft, unless the draft cannot take one.
    void readAttachment(ComposerFiles::Reader reader);

signals:
    void changed();
    void textReplaced();
    void mentionsChanged();
    void queueOpenChanged();
    void contextControlChanged();
    // A new message (not an edit) is about to be sent.
    void sendStarted();
    // Asks the view to put the keyboard focus into the editor.
    void focusRequested();
    // Asks the room view for the editor's focus, as its own actions do: one turn later, the caret at the
    // end of the text.
    void draftFocusWanted();
    void expandedChanged();
    void pointedChanged();

private:
    QCoro::Task<> sendLater(std::optional<Execution> destination, QString transaction, std::optional<QUuid> account);
    QCoro::Task<> read(ComposerFiles::Reader reader);
    void refresh();
    void draftsMoved();
    void roomMoved();
    void phaseMoved();
    void voiceMoved();
    void updateContext();
    void updateContextPictures();
    // The row takes the editor's state unless the pointer holds it; typing ends the hold.
    void updateExpanded(bool typed = false);
    // The stored draft, or a blank one that is not stored.
    Draft draft() const;
    bool hasDraft() const;
    // Changes the stored draft (a blank one is stored first) and renews its transaction.
    template <typename Change>
    void changeDraft(Change&& change);
    void attach(std::optional<Attachment> file);
    void setReading(bool reading);
    std::optional<NBCore::ChatRoom> room() const;

    QPointer<Workspace> m_workspace;
    QString m_roomID;
    bool m_assistant;
    // The thread this composer was made for.
    std::optional<QString> m_thread;
    VoiceInput m_voice;
    VoiceSettings m_voiceSettings;
    // Whether the dictation held sending when `canSend` was last worked out.
    bool m_voiceHolds = false;
    std::unique_ptr<ContextControl> m_context;
    QStringList m_contextIdentity;
    ComposerQueue m_queue;
    QList<Execution> m_active;
    QList<Execution> m_runs;
    std::optional<Execution> m_run;
    std::optional<Execution> m_destination;
    bool m_canSend = false;
    bool m_reading = false;
    bool m_queueOpen = false;
    bool m_focused = false;
    bool m_appendOnFocus = false;
    bool m_expanded = false;
    bool m_pointed = false;
    // The text the editor has, as last written by it or told to it.
    QString m_text;
    QVariantList m_mentions;
    QHash<QString, QString> m_members;
    bool m_membersKnown = false;
    // What a dictation belongs to: the account, the draft's transaction and the destination then.
    struct RecordingTarget {
        QUuid account;
        QString transaction;
        std::optional<Execution> run;
    };
    std::optional<RecordingTarget> m_recordingTarget;
};

} // namespace Nembra
