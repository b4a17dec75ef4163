#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/ReadStatusView/ReadLabel.h"

#include <QObject>
#include <QUuid>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>

namespace NBCore {
class Cancellation;
}

namespace Nembra {

class Workspace;

// The read line of one of the user's messages and its readers popover. Made from the workspace and
// ids only: it finds the room, the feed, the message and the read positions itself, and derives again
// whenever one of them changes. Opening the popover reloads the message's session receipts.
class ReadStatusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    // The room is an assistant's conversation, which never uses group read status.
    Q_PROPERTY(bool assistant READ assistant WRITE setAssistant NOTIFY assistantChanged)
    // The room uses group read status: counts without a total.
    Q_PROPERTY(bool group READ group NOTIFY labelChanged)
    Q_PROPERTY(QString text READ text NOTIFY labelChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY labelChanged)
    Q_PROPERTY(bool interactive READ interactive NOTIFY labelChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY labelChanged)
    // Each reader: id, name, read, pictures; those who have read first.
    Q_PROPERTY(QVariantList readers READ readers NOTIFY labelChanged)
    Q_PROPERTY(int listHeight READ listHeight NOTIFY labelChanged)
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY unavailableChanged)
    // "尚无可确认的阅读状态" shows: no readers, no reload running, the last one did not fail.
    Q_PROPERTY(bool emptyShown READ emptyShown NOTIFY emptyShownChanged)

public:
    explicit ReadStatusModel(QObject* parent = nullptr);
    ~ReadStatusModel() override;

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    const QString& roomId() const { return m_room; }
    void setRoomId(const QString& room);
    const QString& messageId() const { return m_message; }
    // A recycled delegate's new message: the popover closes and a running reload is dropped.
    void setMessageId(const QString& message);
    bool assistant() const { return m_assistant; }
    void setAssistant(bool assistant);
    bool group() const { return m_group; }

    const ReadLabel& label() const { return m_label; }
    const QString& text() const { return m_label.text; }
    bool pending() const { return m_label.pending; }
    bool interactive() const { return m_label.interactive; }
    QString accessibleName() const { return QStringLiteral("阅读详情，") + m_label.text; }
    QVariantList readers() const;
    int listHeight() const { return readersListHeight(m_label.readers.size()); }
    // The version of the message that receipts speak about: its latest edit, else itself.
    const QString& target() const { return m_target; }

    bool open() const { return m_open; }
    // Opening reloads the receipts; closing drops a running reload without marking anything unavailable.
    void setOpen(bool open);
    bool loading() const { return m_loading; }
    bool unavailable() const { return m_unavailable; }
    bool emptyShown() const { return m_label.readers.isEmpty() && !m_loading && !m_unavailable; }

    // Reloads the receipts unless a reload runs already ("重试").
    Q_INVOKABLE void reload();

signals:
    void workspaceChanged();
    void roomIdChanged();
    void messageIdChanged();
    void assistantChanged();
    void labelChanged();
    void openChanged();
    void loadingChanged();
    void unavailableChanged();
    void emptyShownChanged();

private:
    void findMessage();
    void derive();
    void cancelReload();
    void setLoading(bool loading);
    void setUnavailable(bool unavailable);
    void apply(const std::shared_ptr<NBCore::Cancellation>& token, const QUuid& account, const QString& target,
               const QList<NBCore::MatrixEvent>& events);

    QPointer<Workspace> m_workspace;
    QString m_room;
    QString m_message;
    bool m_assistant = false;
    bool m_group = false;
    std::optional<NBCore::ChatMessage> m_shown;
    QString m_target;
    ReadLabel m_label;
    bool m_open = false;
    bool m_loading = false;
    bool m_unavailable = false;
    // The running reload's token; cancelled when it is no longer wanted.
    std::shared_ptr<NBCore::Cancellation> m_reload;
};

} // namespace Nembra
