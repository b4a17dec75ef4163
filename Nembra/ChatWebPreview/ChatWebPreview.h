#pragma once

#include "Nembra/ChatWebPreview/Paper.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace NBCore {
class Cancellation;
class NetworkSession;
} // namespace NBCore

namespace Nembra {

class Workspace;

// The side panel of a web link from a message: the page itself, or for a DOI link the paper card
// loaded from Crossref. Each link starts afresh; nothing is kept between links or written anywhere.
class ChatWebPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl link READ link WRITE setLink NOTIFY linkChanged)
    // The link as its message wrote it; setting it sets `link`.
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY linkChanged)
    Q_PROPERTY(QString host READ host NOTIFY linkChanged)
    Q_PROPERTY(QObject* workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(QString doi READ doi NOTIFY linkChanged)
    Q_PROPERTY(int reloads READ reloads NOTIFY reloadsChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(bool hasPaper READ hasPaper NOTIFY paperChanged)
    Q_PROPERTY(QString publication READ publication NOTIFY paperChanged)
    Q_PROPERTY(QString title READ title NOTIFY paperChanged)
    Q_PROPERTY(QString authors READ authors NOTIFY paperChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY paperChanged)

public:
    // Crossref's works API; tests point it at the fixture server.
    static QByteArray paperService();
    static void setPaperService(QByteArray base);
    // A paper reply larger than this fails.
    static constexpr qint64 replyLimit = 1024 * 1024;
    // A page still loading after this long is stopped and fails.
    static constexpr qint64 pageLoadLimit = 60'000;

    explicit ChatWebPreview(QObject* parent = nullptr);
    ~ChatWebPreview() override;

    const QUrl& link() const { return m_link; }
    // Another link starts over: no reloads, no failure, no paper, and the paper load for a DOI link.
    void setLink(const QUrl& link);
    const QString& address() const { return m_address; }
    void setAddress(const QString& address);
    // The link's host as written (case kept), for the toolbar; the parsed host when there is no text.
    QString host() const;
    // The host part of a written URL, as written; empty when the text has none.
    static QString writtenHost(const QString& address);
    // The workspace whose clock times the page loads.
    QObject* workspace() const;
    void setWorkspace(QObject* workspace);
    QString doi() const { return m_doi.value_or(QString()); }
    int reloads() const { return m_reloads; }
    bool failed() const { return m_failed; }
    bool hasPaper() const { return m_paper.has_value(); }
    QString publication() const { return m_paper ? m_paper->publication() : QString(); }
    QString title() const { return m_paper ? m_paper->title.value(0) : QString(); }
    QString authors() const { return m_paper ? m_paper->authors() : QString(); }
    QString summary() const { return m_paper ? m_paper->summary().value_or(QString()) : QString(); }

    // Clears the failure and loads again: a new page, or a new paper load that supersedes the last.
    Q_INVOKABLE void reload();
    // The page could not be shown.
    Q_INVOKABLE void fail();
    // The page began or ended a load: each load that begins has pageLoadLimit to end.
    Q_INVOKABLE void setPageLoading(bool loading);
    // Whether the page may go to this address: the rule of a link the panel shows, in every frame.
    Q_INVOKABLE static bool admits(const QUrl& target);

signals:
    void linkChanged();
    void workspaceChanged();
    // The page's load ran out of time; the failure follows.
    void pageTimedOut();
    void reloadsChanged();
    void failedChanged();
    void paperChanged();

private:
    void load();
    void setFailed(bool failed);
    void setPaper(std::optional<Paper> paper);

    QUrl m_link;
    QString m_address;
    std::optional<QString> m_doi;
    int m_reloads = 0;
    bool m_failed = false;
    std::optional<Paper> m_paper;
    QPointer<Workspace> m_workspace;
    // The running page load's deadline on the workspace's clock.
    std::unique_ptr<QObject> m_pageDeadline;
    std::shared_ptr<NBCore::NetworkSession> m_session;
    // The running load's; cancelled by a newer load, another link or the panel's end.
    std::shared_ptr<NBCore::Cancellation> m_running;
};

} // namespace Nembra
