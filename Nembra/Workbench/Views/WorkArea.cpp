/*
 * Serves the work section to QML by reading most values from the workspace on each call, while the
 * board, the panel, its key and the refresh token are kept here. Workspace signals are relayed as
 * changed so that bindings read again, and those that can alter the open record also run
 * followTask, which keeps the panel in step. Commands do nothing without a workspace, except
 * refresh, which still renews the token.
 */
#include "Nembra/Workbench/Views/WorkArea.h"

#include "Nembra/Workbench/BoardStage.h"
#include "Nembra/Workspace/Workspace.h"

#include <QUuid>

namespace Nembra {

WorkArea::WorkArea(QObject* parent) : QObject(parent), m_refresh(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

QObject* WorkArea::workspace() const
{
    return m_workspace;
}

void WorkArea::setWorkspace(QObject* object)
{
    auto* workspace = qobject_cast<Workspace*>(object);
    if (workspace == m_workspace)
        return;
    if (m_workspace)
        m_workspace->disconnect(this);
    delete m_board;
    m_board = nullptr;
    m_workspace = workspace;
    if (workspace) {
        m_board = new BoardModel(workspace, this);
        for (auto signal : {&Workspace::workChanged, &Workspace::tasksChanged, &Workspace::historyChanged,
                            &Workspace::taskNoticeChanged, &Workspace::changingTaskChanged})
            connect(workspace, signal, this, &WorkArea::changed);
        // History, notice and changingTask do not decide which record is open, so they skip
        // followTask.
        for (auto signal : {&Workspace::workChanged, &Workspace::tasksChanged, &Workspace::archivedChanged})
            connect(workspace, signal, this, &WorkArea::followTask);
    }
    emit workspaceChanged();
    emit changed();
    followTask();
}

void WorkArea::followTask()
{
    // The panel is built, loads and reloads only while the task page shows it; a refresh on another
    // page reaches it when it is shown again.
    if (page() != int(WorkPage::Tasks))
        return;
    const WorkItemRecord* record = openRecord();
    // The key joins record id and token, such as "t1/p1/k1", a newline and a UUID, so a refresh
    // alone makes it differ and forces a new panel; no open record gives an empty key.
    const QString key = record ? record->id() + u'\n' + m_refresh : QString();
    if (key == m_panelKey) {
        if (m_panel && record)
            m_panel->setItem(*record);
        return;
    }
    m_panelKey = key;
    // QML may still be bound to the old panel until panelChanged is handled, so its deletion waits
    // for the event loop.
    if (m_panel)
        m_panel->deleteLater();
    m_panel = record ? new TaskPanel(m_workspace, *record, this) : nullptr;
    emit panelChanged();
}

QStringList WorkArea::tabs() const
{
    QStringList titles;
    for (WorkPage page : allWorkPages)
        titles.append(title(page));
    return titles;
}

int WorkArea::page() const
{
    // This is the enum value, while clickTab takes a position in allWorkPages, so that list has to
    // keep the enum's order.
    return m_workspace ? int(m_workspace->work().page) : 0;
}

QString WorkArea::libraryPage() const
{
    if (!m_workspace)
        return QString();
    switch (m_workspace->work().page) {
    case WorkPage::Outputs: return QStringLiteral("outputs");
    case WorkPage::Files: return QStringLiteral("files");
    case WorkPage::Tasks: break;
    }
    return QString();
}

bool WorkArea::canGoBack() const
{
    return m_workspace && m_workspace->canGoBack();
}

bool WorkArea::taskOpen() const
{
    return !taskTitle().isEmpty();
}

// The pointer leads into the workspace's records, so callers use it at once and none stores it.
const WorkItemRecord* WorkArea::openRecord() const
{
    if (!m_workspace || !m_workspace->work().task)
        return nullptr;
    const QString& id = *m_workspace->work().task;
    for (const WorkItemRecord& record : m_workspace->records()) {
        if (record.id() == id)
            return &record;
    }
    return nullptr;
}

QString WorkArea::taskTitle() const
{
    const WorkItemRecord* record = openRecord();
    if (!record)
        return QString();
    // A record without title and key still shows its id, such as "t1/p1/", which is never empty;
    // taskOpen relies on that.
    return record->title().isEmpty() ? record->id() : record->title();
}

QString WorkArea::taskID() const
{
    const WorkItemRecord* record = openRecord();
    return record ? record->id() : QString();
}

QString WorkArea::taskStage() const
{
    const WorkItemRecord* record = openRecord();
    return record ? rawValue(boardStage(*record)) : QString();
}

QString WorkArea::taskStageColor() const
{
    const WorkItemRecord* record = openRecord();
    return record ? colorText(boardStage(*record)) : QString();
}

QString WorkArea::panelTab() const
{
    const QString tab = m_workspace ? m_workspace->work().tab : QString();
    return tab == u"拓扑" || tab == u"事件" ? tab : QStringLiteral("概要");
}

QStringList WorkArea::panelTabs() const
{
    return {QStringLiteral("概要"), QStringLiteral("拓扑"), QStringLiteral("事件")};
}

void WorkArea::chooseTab(const QString& tab)
{
    if (m_workspace)
        m_workspace->editWork([&](WorkSelection& work) { work.tab = tab; });
}

bool WorkArea::noticeShown() const
{
    return m_workspace && (m_workspace->changingTask() || m_workspace->taskNotice());
}

QString WorkArea::noticeText() const
{
    if (!m_workspace)
        return QString();
    // The progress text is also returned when nothing runs, so it counts only while noticeShown is
    // true.
    return m_workspace->taskNotice().value_or(QStringLiteral("正在确认服务端结果…"));
}

bool WorkArea::changingTask() const
{
    return m_workspace && m_workspace->changingTask();
}

void WorkArea::clickTab(int index)
{
    if (!m_workspace || index < 0 || index >= int(allWorkPages.size()))
        return;
    const WorkPage page = allWorkPages[index];
    // Only a click made on the task page itself asks for the board; coming from Files, the open
    // task is kept because just the page changes.
    if (page == WorkPage::Tasks && m_workspace->work().page == WorkPage::Tasks)
        m_workspace->showTaskBoard();
    m_workspace->editWork([&](WorkSelection& work) { work.page = page; });
}

void WorkArea::refresh()
{
    if (m_workspace) {
        if (const auto account = m_workspace->session())
            m_workspace->refresh(*account);
    }
    // The new token changes the panel key, so followTask rebuilds the panel of an open task on the
    // task page; elsewhere it returns early and the rebuild waits for a later call that finds that
    // page shown.
    m_refresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    emit refreshTokenChanged();
    followTask();
}

void WorkArea::closeNotice()
{
    // Clears just the text: noticeShown stays true while changingTask does.
    if (m_workspace)
        m_workspace->setTaskNotice(std::nullopt);
}

void WorkArea::showTaskBoard()
{
    if (m_workspace)
        m_workspace->showTaskBoard();
}

void WorkArea::goBack()
{
    if (m_workspace)
        m_workspace->goBack();
}

} // namespace Nembra
