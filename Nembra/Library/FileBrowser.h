#pragma once

#include "Nembra/Workspace/FileLocation.h"
#include "Nembra/Library/FileRowModel.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Workspace/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <memory>

namespace Nembra {


// The file library's browser over one location: the work area's "产物" page (`page` "outputs"), its
// "我的文件" page ("files"), or an attachment chooser ("chooser") with a location of its own that starts
// at personal files each time. It loads one listing at a time for its request key, keeps team folders
// by prefix, drops replies that a newer key or another account overtook, and draws rows and groups
// through keyed list models.
class FileBrowser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspaceObject NOTIFY workspaceChanged)
    Q_PROPERTY(QString page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool outputs READ outputs NOTIFY pageChanged)
    Q_PROPERTY(QVariantList scopes READ scopes NOTIFY scopesChanged)
    Q_PROPERTY(int scope READ scope NOTIFY locationChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY locationChanged)
    Q_PROPERTY(QString layout READ layout WRITE setLayout NOTIFY locationChanged)
    Q_PROPERTY(bool byName READ byName WRITE setByName NOTIFY locationChanged)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY locationChanged)
    Q_PROPERTY(bool tree READ tree NOTIFY locationChanged)
    Q_PROPERTY(bool grid READ grid NOTIFY locationChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY locationChanged)
    Q_PROPERTY(bool showBuckets READ showBuckets NOTIFY locationChanged)
    Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY crumbsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY wideChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY wideChanged)
    Q_PROPERTY(Nembra::FileRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(Nembra::OutputBucketModel* buckets READ buckets CONSTANT)

public:
    explicit FileBrowser(QObject* parent = nullptr);
    ~FileBrowser() override;

    Workspace* workspace() const { return m_workspace; }
    void setWorkspace(Workspace* workspace);
    QObject* workspaceObject() const { return m_workspace; }
    void setWorkspaceObject(QObject* workspace) { setWorkspace(qobject_cast<Workspace*>(workspace)); }
    QString page() const { return m_page; }
    void setPage(const QString& page);
    bool outputs() const { return m_page == u"outputs"; }
    bool chooser() const { return m_page == u"chooser"; }

    // The location shown; changes go to its owner (the work selection, or the chooser itself).
    FileLocation location() const;
    void editLocation(const std::function<void(FileLocation&)>& change);

    QVariantList scopes() const;
    int scope() const;
    QString search() const { return location().search; }
    void setSearch(const QString& text);
    QString layout() const { return location().layout; }
    void setLayout(const QString& layout);
    bool byName() const { return location().byName; }
    bool searching() const { return location().searching(); }
    void setByName(bool byName);
    QString category() const { return location().category; }
    void setCategory(const QString& category);
    bool tree() const;
    bool grid() const;
    bool showBuckets() const;
    QVariantList crumbs() const;
    bool loading() const { return m_loading; }
    QString failure() const { return m_failure.value_or(QString()); }
    QString emptyText() const;
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    bool wide() const { return m_width >= 680; }
    FileRowModel* rows() { return &m_rows; }
    OutputBucketModel* buckets() { return &m_buckets; }

    // The request key: a new value loads again.
    QStringList requestKey() const;
    // The loaded listing and the kept team folders.
    const QList<WorkFile>& files() const { return m_files; }
    const QHash<QString, QList<WorkFile>>& pages() const { return m_pages; }
    // The file the chooser handed over last.
    const std::optional<WorkFile>& chosenFile() const { return m_chosen; }

    Q_INVOKABLE void chooseScope(int index);
    // A click on a row: enters a folder, hands a file to the chooser, or selects and previews it.
    Q_INVOKABLE void activate(int row);
    // The tree's disclosure of a folder row.
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void openBucket(int row);
    Q_INVOKABLE void openCrumb(int index);
    // Empties the folder cache and loads again under a new token.
    Q_INVOKABLE void retry();

signals:
    void workspaceChanged();
    void pageChanged();
    void scopesChanged();
    void locationChanged();
    void crumbsChanged();
    void stateChanged();
    void emptyTextChanged();
    void wideChanged();
    // The chooser's file; see chosenFile().
    void chosen();
    // Scroll the list so that this row stands in the middle.
    void scrollTo(int row);

private:
    using Token = std::shared_ptr<ConnectionToken>;
    void workspaceUpdated();
    void teamsUpdated();
    void reconsider();
    void redraw();
    void finish(const Token& run);
    void setLoading(bool loading);
    void setFailure(std::optional<QString> failure);
    bool current(const Token& run, const QStringList& key, const QUuid& account) const;
    QCoro::Task<> load(Token run);
    QCoro::Task<std::optional<QList<WorkFile>>> loadOutputs(Token run);
    QCoro::Task<std::optional<QList<WorkFile>>> loadTeam(Token run, QStringList key, QUuid account);
    QString teamTitle(const QString& team) const;
    // One breadcrumb and where it leads.
    struct Crumb {
        enum class Kind { AllOutputs, Project, Task, Folder } kind;
        QString title;
        // The folder a files crumb opens.
        QString path;
    };
    QList<Crumb> crumbList() const;

    QPointer<Workspace> m_workspace;
    QString m_page = QStringLiteral("files");
    FileLocation m_picker;
    qreal m_width = 0;
    QList<WorkFile> m_files;
    QHash<QString, QList<WorkFile>> m_pages;
    bool m_loading = true;
    std::optional<QString> m_failure;
    std::optional<QStringList> m_key;
    QUuid m_account;
    QUuid m_refresh;
    Token m_run;
    std::optional<WorkFile> m_chosen;
    NameOrder m_order;
    RowDrawer m_drawer;
    FileRowModel m_rows;
    OutputBucketModel m_buckets;
    QList<FileRowItem> m_items;
    QList<OutputBucket> m_groups;
    QStringList m_teamNames;
    bool m_shown = false;
};

} // namespace Nembra
