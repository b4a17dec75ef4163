/*
 * Lists personal files, a team's files or the outputs of tasks, as rows or as buckets, for a
 * location kept by the workspace or, in a chooser, by the browser itself. Each change of location
 * arrives at workspaceUpdated(), which starts a load through reconsider() if requestKey() or the
 * account differs, and redraws from the files at hand. Each load carries a token that its
 * successor cancels. After a wait, a coroutine must check that the browser still exists and its
 * token still stands before it touches members.
 */
#include "Nembra/Library/FileBrowser.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Library/FileListings.h"
#include "Nembra/Requests/ClockWait.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Workspace/Workspace.h"
#include "NBCore/APIClient/APIError.h"

#include <QVariantMap>

#include <algorithm>

namespace Nembra {

namespace {

using namespace std::chrono_literals;

// These texts are the values stored in a location's layout, and tree() and grid() compare against
// them, so setLayout() must be given exactly one of them to select that layout.
const QString treeLayout = QStringLiteral("树形");
const QString gridLayout = QStringLiteral("网格");

QVariantMap crumb(const QString& title, const QString& tooltip = QString())
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("tooltip"), tooltip}};
}

} // namespace

FileBrowser::FileBrowser(QObject* parent) : QObject(parent) {}

FileBrowser::~FileBrowser()
{
    // A load may be suspended at this moment; once resumed, it finds its QPointer null and ends
    // without touching the browser.
    if (m_run)
        m_run->cancel();
}

void FileBrowser::setWorkspace(Workspace* workspace)
{
    if (m_workspace == workspace)
        return;
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    m_workspace = workspace;
    // Makes the next teamsUpdated() count as the first, so it announces the scopes and checks the
    // location's team even if the names are equal.
    m_shown = false;
    if (workspace) {
        connect(workspace, &Workspace::workChanged, this, &FileBrowser::workspaceUpdated);
        connect(workspace, &Workspace::tasksChanged, this, &FileBrowser::workspaceUpdated);
        connect(workspace, &Workspace::profileChanged, this, &FileBrowser::workspaceUpdated);
        connect(workspace, &Workspace::signedSessionChanged, this, &FileBrowser::workspaceUpdated);
        // teamsUpdated() ends in workspaceUpdated(), so this signal needs no second connection.
        connect(workspace, &Workspace::teamsChanged, this, &FileBrowser::teamsUpdated);
    }
    emit workspaceChanged();
    teamsUpdated();
}

void FileBrowser::setPage(const QString& page)
{
    if (m_page == page)
        return;
    m_page = page;
    m_picker = FileLocation();
    // The listing and the cached folders belong to the page being left. Cached folders are keyed
    // by prefix alone and would otherwise be taken for folders of the new page.
    m_files.clear();
    m_pages.clear();
    m_shown = false;
    emit pageChanged();
    emit scopesChanged();
    teamsUpdated();
}

// Returns a copy, so a caller that needs several values of one state should take it once and keep
// it.
FileLocation FileBrowser::location() const
{
    if (chooser() || !m_workspace)
        return m_picker;
    return outputs() ? m_workspace->work().outputs : m_workspace->work().files;
}

void FileBrowser::editLocation(const std::function<void(FileLocation&)>& change)
{
    if (chooser() || !m_workspace) {
        change(m_picker);
        // A change to m_picker raises no signal from the workspace, so the update is started by
        // hand.
        workspaceUpdated();
        return;
    }
    // Decided before the edit starts, so the change goes to the selection that was shown when it
    // was asked for.
    const bool onOutputs = outputs();
    m_workspace->editWork([&](WorkSelection& work) { change(onOutputs ? work.outputs : work.files); });
}

QString FileBrowser::teamTitle(const QString& team) const
{
    return m_workspace ? m_workspace->titleOfTeam(team) : team;
}

QVariantList FileBrowser::scopes() const
{
    // The first choice has an empty value and stands for no team; chooseScope() and scope() rely
    // on it being at index 0.
    QVariantList result{QVariantMap{{QStringLiteral("value"), QString()},
                                    {QStringLiteral("label"), outputs() ? QStringLiteral("全部团队") : QStringLiteral("个人文件")}}};
    for (const QString& name : m_teamNames)
        result.append(QVariantMap{{QStringLiteral("value"), name}, {QStringLiteral("label"), teamTitle(name)}});
    return result;
}

int FileBrowser::scope() const
{
    const QString team = location().team;
    // With teams a and b, b gives 2. A team missing from the names gives -1 + 1 = 0, the entry
    // without a team.
    return team.isEmpty() ? 0 : int(m_teamNames.indexOf(team)) + 1;
}

void FileBrowser::setSearch(const QString& text)
{
    editLocation([&](FileLocation& location) { location.search = text; });
}

void FileBrowser::setLayout(const QString& layout)
{
    editLocation([&](FileLocation& location) { location.layout = layout; });
}

void FileBrowser::setByName(bool byName)
{
    editLocation([&](FileLocation& location) { location.byName = byName; });
}

void FileBrowser::setCategory(const QString& category)
{
    editLocation([&](FileLocation& location) { location.category = category; });
}

bool FileBrowser::tree() const
{
    const FileLocation here = location();
    // A search shows its matches without the tree even when the tree layout is chosen, and outputs
    // have no folders to unfold.
    return here.layout == treeLayout && !here.searching() && !outputs();
}

bool FileBrowser::grid() const
{
    return location().layout == gridLayout && !outputs();
}

bool FileBrowser::showBuckets() const
{
    // Without a project the buckets are projects, and within a project they are its tasks; files
    // appear once a task is chosen.
    return outputs() && location().task.isEmpty();
}

QList<FileBrowser::Crumb> FileBrowser::crumbList() const
{
    const FileLocation here = location();
    const QList<WorkItemRecord> records = m_workspace ? m_workspace->records() : QList<WorkItemRecord>();
    QList<Crumb> result;
    if (outputs()) {
        result.append({Crumb::Kind::AllOutputs, QStringLiteral("全部产物"), {}});
        if (!here.project.isEmpty()) {
            // The project's name is taken from the first record of its group; without such a
            // record the stored value itself is the title.
            const auto record = std::find_if(records.cbegin(), records.cend(),
                                             [&](const WorkItemRecord& r) { return r.group() == here.project; });
            result.append({Crumb::Kind::Project, record != records.cend() ? record->projectName() : here.project, {}});
        }
        const auto task = std::find_if(records.cbegin(), records.cend(),
                                       [&](const WorkItemRecord& r) { return r.id() == here.task; });
        // A task that is not among the records gets no crumb, so a Task crumb implies that a
        // workspace with this record was there.
        if (task != records.cend())
            result.append({Crumb::Kind::Task, task->title(), {}});
        return result;
    }
    result.append({Crumb::Kind::Folder, here.team.isEmpty() ? QStringLiteral("我的文件") : here.team, QString()});
    const QStringList folders = here.prefix().split(u'/', Qt::SkipEmptyParts);
    // The prefix "a/b/" gives the crumbs a with path "a/" and b with path "a/b/". The first
    // crumb's path is empty, so it leads back to the top.
    for (qsizetype i = 0; i < folders.size(); ++i)
        result.append({Crumb::Kind::Folder, folders[i], folders.mid(0, i + 1).join(u'/') + u'/'});
    return result;
}

QVariantList FileBrowser::crumbs() const
{
    QVariantList result;
    for (const Crumb& item : crumbList())
        result.append(crumb(item.title, item.kind == Crumb::Kind::Task ? QStringLiteral("打开任务详情") : QString()));
    return result;
}

void FileBrowser::openCrumb(int index)
{
    // The crumbs are built again from the present location, so the index is checked against this
    // list and not the one the view drew.
    const QList<Crumb> all = crumbList();
    if (index < 0 || index >= all.size())
        return;
    const Crumb chosen = all[index];
    switch (chosen.kind) {
    case Crumb::Kind::AllOutputs:
        editLocation([](FileLocation& location) {
            location.project.clear();
            location.task.clear();
            location.selected.reset();
        });
        break;
    case Crumb::Kind::Project:
        // The project stays set, which brings back the buckets of its tasks.
        editLocation([](FileLocation& location) {
            location.task.clear();
            location.selected.reset();
        });
        break;
    case Crumb::Kind::Task:
        // The crumb carries only a title, so the record is looked up again by the location's task.
        for (const WorkItemRecord& record : m_workspace->records()) {
            if (record.id() == location().task) {
                m_workspace->openTask(record);
                break;
            }
        }
        break;
    case Crumb::Kind::Folder:
        editLocation([&](FileLocation& location) { location.enter(chosen.path); });
        break;
    }
}

QString FileBrowser::emptyText() const
{
    // While a load runs or after it failed, an empty list does not prove that there are no files,
    // so no text claims it.
    if (m_loading || m_failure)
        return {};
    const bool none = showBuckets() ? m_groups.isEmpty() : m_items.isEmpty();
    if (!none)
        return {};
    return location().searching() ? QStringLiteral("未找到匹配文件") : QStringLiteral("暂无文件");
}

void FileBrowser::setWidth(qreal width)
{
    // qFuzzyCompare() is relative and hardly tolerates any difference near zero; adding 1 to both
    // sides avoids that.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    const bool wasWide = wide();
    m_width = width;
    // Rows depend on wide() and not on the width itself, so resizing on one side of the limit
    // redraws nothing.
    if (wasWide != wide()) {
        emit wideChanged();
        redraw();
    }
}

// Lists what a load depends on, and reconsider() loads again when it differs. The search text,
// project and task are left out on purpose: they only filter files already loaded, so typing on
// within a search redraws without a request. The refresh value comes first, so retry() changes the
// key even when all else is equal.
QStringList FileBrowser::requestKey() const
{
    const FileLocation here = location();
    QStringList key{here.refresh.toString(QUuid::WithoutBraces)};
    if (outputs()) {
        key.append(here.team);
        // A task that appears, goes or changes its status changes the key and reloads the outputs.
        for (const WorkItemRecord& record : m_workspace ? m_workspace->records() : QList<WorkItemRecord>())
            key.append(record.id() + u'/' + record.status());
        return key;
    }
    if (here.team.isEmpty()) {
        // The name is part of the key because load() needs the profile; when the profile arrives
        // later, the key changes and a new load starts.
        key.append(m_workspace && m_workspace->profile() ? m_workspace->profile()->name : QString());
        return key;
    }
    key << here.team << here.prefix() << (here.searching() ? QStringLiteral("search") : QStringLiteral("browse"));
    if (tree()) {
        QStringList open(here.expanded.cbegin(), here.expanded.cend());
        // Sorted, so that the key depends on which folders are open and not on the order in which
        // the container yields them.
        open.sort();
        key += open;
    }
    return key;
}

void FileBrowser::teamsUpdated()
{
    if (!m_workspace) {
        workspaceUpdated();
        return;
    }
    QStringList names;
    for (const NBCore::JSONObject& row : m_workspace->teams())
        names.append(FeedContent::text(row, u"name"));
    // An empty team list on the first call equals the initial m_teamNames, so comparing names
    // alone would skip the announcement and the check of the team.
    const bool first = !m_shown;
    m_shown = true;
    if (first || names != m_teamNames) {
        // Stored before the edit below, which in a chooser runs workspaceUpdated() at once and
        // must find the new names.
        m_teamNames = names;
        emit scopesChanged();
        const QString team = location().team;
        if (!team.isEmpty() && !names.contains(team)) {
            // A team that is gone (or not yet loaded) keeps no folder and no listing.
            m_files.clear();
            m_pages.clear();
            editLocation([&](FileLocation& location) {
                location.directories.remove(team);
                location.switchTeam(QString());
            });
        }
    }
    workspaceUpdated();
}

void FileBrowser::workspaceUpdated()
{
    const FileLocation here = location();
    // A new refresh value asks for fresh data, so cached folders are dropped. The first value seen
    // only replaces the null one and clears nothing.
    if (here.refresh != m_refresh) {
        if (!m_refresh.isNull())
            m_pages.clear();
        m_refresh = here.refresh;
    }
    emit locationChanged();
    emit crumbsChanged();
    // Called before the redraw, so a load that starts here has already set the loading state when
    // redraw() announces the empty text.
    reconsider();
    redraw();
}

void FileBrowser::reconsider()
{
    const std::optional<LoginSession> login = m_workspace ? m_workspace->signedSession() : std::nullopt;
    const QUuid account = login ? login->account.id() : QUuid();
    const QStringList key = requestKey();
    // Most changes, such as a selection or a new sort order, end here and leave a running load
    // alone.
    if (m_key == key && account == m_account)
        return;
    // Stored before load(), which reads both members, and also when nobody is signed in: a later
    // sign-in then differs by its account and starts the load.
    m_key = key;
    m_account = account;
    if (m_run)
        m_run->cancel();
    m_run.reset();
    if (!login)
        return;
    // Each load gets a new token, so cancelling an old one cannot stop its successor.
    m_run = std::make_shared<ConnectionToken>(ConnectionKey{});
    load(m_run);
}

bool FileBrowser::current(const Token& run, const QStringList& key, const QUuid& account) const
{
    // Checks the key and account besides the token, because an answer fetched for another folder
    // or account must not enter the listing or the cache.
    const std::optional<LoginSession> login = m_workspace ? m_workspace->signedSession() : std::nullopt;
    return !run->cancelled() && m_key == key && login && login->account.id() == account;
}

void FileBrowser::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit stateChanged();
    emit emptyTextChanged();
    // Scrolls to the selected file once its listing is there. The row is looked up in the model,
    // so finish() has to redraw before it ends the loading state.
    if (!loading) {
        if (const std::optional<QString> selected = location().selected) {
            const int row = m_rows.indexOf(*selected);
            if (row >= 0)
                emit scrollTo(row);
        }
    }
}

void FileBrowser::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit stateChanged();
    emit emptyTextChanged();
}

QCoro::Task<> FileBrowser::load(Token run)
{
    QPointer<FileBrowser> self(this);
    // Key and account are copied, since the members may already describe another request when a
    // wait ends.
    const QStringList key = *m_key;
    const QUuid account = m_account;
    setLoading(true);
    // Cleared before the listing starts, so a failure that loadOutputs() sets on its way is still
    // there at the end.
    setFailure(std::nullopt);
    std::exception_ptr failure;
    std::optional<QList<WorkFile>> result;
    try {
        if (outputs()) {
            QCoro::Task<std::optional<QList<WorkFile>>> listing = loadOutputs(run);
            result = co_await std::move(listing);
        } else if (location().team.isEmpty()) {
            const std::optional<NBCore::Profile> profile = m_workspace->profile();
            if (!profile)
                throw NBCore::APIError::invalidResponse();
            const NBCore::AccountSession session = m_workspace->signedSession()->account;
            QCoro::Task<QList<WorkFile>> listing =
                FileListings::personalFiles(m_workspace->api(), session, profile->name, run);
            QList<WorkFile> files = co_await std::move(listing);
            result = std::move(files);
        } else {
            QCoro::Task<std::optional<QList<WorkFile>>> listing = loadTeam(run, key, account);
            result = co_await std::move(listing);
        }
    } catch (...) {
        // Kept rather than handled at once, so that the check below can drop the error of a
        // cancelled run, whose successor now owns the loading and failure states.
        failure = std::current_exception();
    }
    if (!self || run->cancelled())
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const NBCore::APIError& error) {
            // Status 403 means access was refused, so files listed earlier are removed from view.
            // After other errors the previous listing stays beside the message.
            if (error.kind() == NBCore::APIError::Kind::Http && error.status() == 403) {
                m_files.clear();
                m_pages.clear();
            }
            setFailure(userMessage(error));
        } catch (const std::exception& error) {
            setFailure(userMessage(error));
        }
    } else if (result && current(run, key, account)) {
        m_files = std::move(*result);
        // Sort keys and drawn texts belong to one listing.
        m_order = NameOrder();
        m_drawer = RowDrawer();
    }
    finish(run);
}

void FileBrowser::finish(const Token& run)
{
    // Runs after failures too, since a 403 has just emptied the files.
    redraw();
    // The redraw emits signals, and a listener may have started another load by now; a cancelled
    // run must not end that load's loading state.
    if (!run->cancelled())
        setLoading(false);
}

QCoro::Task<std::optional<QList<WorkFile>>> FileBrowser::loadOutputs(Token run)
{
    QPointer<FileBrowser> self(this);
    const FileLocation here = location();
    const NBCore::AccountSession session = m_workspace->signedSession()->account;
    // A copy, because the workspace's records may change while the loop waits for a listing.
    const QList<WorkItemRecord> records = m_workspace->records();
    QList<WorkFile> result;
    int failed = 0;
    for (const WorkItemRecord& record : records) {
        if (!here.team.isEmpty() && record.team() != here.team)
            continue;
        if (run->cancelled())
            co_return std::nullopt;
        try {
            QCoro::Task<QList<WorkFile>> listing = FileListings::outputs(m_workspace->api(), session, record, run);
            const QList<WorkFile> files = co_await std::move(listing);
            if (!self || run->cancelled())
                co_return std::nullopt;
            result += files;
        } catch (const std::exception&) {
            if (!self || run->cancelled())
                co_return std::nullopt;
            // One failing task does not end the walk. With five tasks of which two fail, the files
            // of three are shown together with a message counting 2.
            ++failed;
        }
    }
    if (failed > 0)
        setFailure(QString::number(failed) + QStringLiteral(" 个任务的产物未能加载"));
    co_return result;
}

QCoro::Task<std::optional<QList<WorkFile>>> FileBrowser::loadTeam(Token run, QStringList key, QUuid account)
{
    QPointer<FileBrowser> self(this);
    const FileLocation here = location();
    const bool searching = here.searching();
    const bool inTree = tree();
    const LoginSession login = *m_workspace->signedSession();
    // Entering a search waits 300 ms before it walks the folders. If the search is left within
    // that time, the run is cancelled and no folder is requested.
    if (searching) {
        QCoro::Task<bool> waiting = wait(m_workspace->clock(), run, 300ms);
        if (!co_await std::move(waiting) || !self)
            co_return std::nullopt;
    }
    const QString title = teamTitle(here.team);
    // Folders still to be read. Taking from the end walks depth first, starting at the location's
    // own folder; order on screen is left to the location's rows().
    QStringList stack{here.prefix()};
    QSet<QString> visited;
    QList<WorkFile> result;
    while (!stack.isEmpty()) {
        const QString prefix = stack.takeLast();
        if (run->cancelled() || m_key != key)
            co_return std::nullopt;
        // A folder listed twice, or one that leads back to itself, is read once; without this the
        // walk might not end.
        if (visited.contains(prefix))
            continue;
        visited.insert(prefix);
        QList<WorkFile> page;
        // Folders read earlier come from the cache, so opening one more folder in the tree
        // requests just that folder.
        if (const auto cached = m_pages.constFind(prefix); cached != m_pages.constEnd()) {
            page = *cached;
        } else {
            QCoro::Task<QList<WorkFile>> listing = Dashboard::folder(login, here.team, prefix, title, run);
            page = co_await std::move(listing);
            // Checked before the insert: the cache may have been emptied for another team, and a
            // late page would be stored under a prefix that team may share.
            if (!self || !current(run, key, account))
                co_return std::nullopt;
            m_pages.insert(prefix, page);
        }
        result += page;
        for (const WorkFile& entry : std::as_const(page)) {
            // A search descends into each folder and the tree only into expanded ones. With a/ and
            // b/ at the top and a/ expanded, the tree reads the top and a/. The other layouts read
            // a single folder.
            if (entry.directory && (searching || (inTree && here.expanded.contains(entry.path))))
                stack.append(entry.path);
        }
    }
    co_return result;
}

// Fills m_groups or m_items and empties the other, then brings both models into the same order.
// openBucket(), activate() and toggle() use a row number from the view as an index into these
// lists, so the lists and models have to change together.
void FileBrowser::redraw()
{
    const FileLocation here = location();
    const bool onOutputs = outputs();
    if (showBuckets()) {
        m_groups = here.buckets(m_files, m_order);
        QList<BucketEntry> entries;
        entries.reserve(m_groups.size());
        // Without a project the buckets are projects, otherwise they are tasks.
        const QString icon = here.project.isEmpty() ? QStringLiteral("folder") : QStringLiteral("briefcase");
        for (const OutputBucket& bucket : std::as_const(m_groups))
            entries.append(BucketEntry{bucket.id, bucket.title, bucket.team, QString::number(bucket.count) + QStringLiteral(" 个文件"), icon});
        m_buckets.update(std::move(entries));
        m_items.clear();
    } else {
        m_groups.clear();
        m_buckets.update({});
        if (onOutputs) {
            m_items.clear();
            // Outputs are a flat list, so each row has depth 0.
            for (const WorkFile& file : here.results(m_files, m_order))
                m_items.append(FileRowItem{file, 0});
        } else {
            m_items = here.rows(m_files, m_order);
        }
    }
    // Collects what a row's look depends on besides its file; anything new that affects drawing
    // has to be added here to reach the drawer.
    const RowShape shape{wide(), onOutputs, here.layout == gridLayout, here.searching(), tree(), here.expanded, here.selected};
    QList<FileRowEntry> entries;
    entries.reserve(m_items.size());
    for (const FileRowItem& item : std::as_const(m_items))
        entries.append(m_drawer.entry(item, shape));
    m_rows.update(std::move(entries));
    emit emptyTextChanged();
}

void FileBrowser::chooseScope(int index)
{
    const QVariantList all = scopes();
    if (index < 0 || index >= all.size())
        return;
    // Index 0 gives an empty team, which means personal files or, on the outputs page, all teams.
    const QString team = all[index].toMap().value(QStringLiteral("value")).toString();
    // The cache is keyed by prefix, so it belongs to one team. Choosing the shown team again leaves the
    // request key as it was: nothing would load what an emptied listing lost.
    if (team != location().team) {
        m_files.clear();
        m_pages.clear();
    }
    editLocation([&](FileLocation& location) { location.switchTeam(team); });
}

void FileBrowser::activate(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    // A copy, because the edits below can redraw and replace m_items.
    const WorkFile file = m_items[row].file;
    if (file.directory) {
        editLocation([&](FileLocation& location) { location.enter(file.path); });
        return;
    }
    // A chooser hands over the file and leaves location and preview as they are.
    if (chooser()) {
        m_chosen = file;
        emit chosen();
        return;
    }
    editLocation([&](FileLocation& location) { location.selected = file.id(); });
    if (m_workspace)
        m_workspace->setPreview(file);
}

void FileBrowser::toggle(int row)
{
    if (row < 0 || row >= m_items.size() || !m_items[row].file.directory)
        return;
    // Copied for the same reason as in activate(): toggling can rebuild the rows.
    const QString path = m_items[row].file.path;
    editLocation([&](FileLocation& location) { location.toggle(path); });
}

void FileBrowser::openBucket(int row)
{
    if (row < 0 || row >= m_groups.size())
        return;
    const QString id = m_groups[row].id;
    // The first bucket opened sets the project, the next one the task, and then showBuckets()
    // turns false and files are listed. The selection is dropped because it belonged to the former
    // view.
    editLocation([&](FileLocation& location) {
        if (location.project.isEmpty())
            location.project = id;
        else
            location.task = id;
        location.selected.reset();
    });
}

void FileBrowser::retry()
{
    // Cleared here as well, since workspaceUpdated() keeps the cache when it meets its first
    // refresh value.
    m_pages.clear();
    // The new value changes the request key, which cancels the present run and loads again for the
    // same location.
    editLocation([](FileLocation& location) { location.refresh = QUuid::createUuid(); });
}

} // namespace Nembra
