#pragma once

#include "Nembra/Workbench/TaskPanel.h"
#include "Nembra/Workbench/Views/BoardModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

class Workspace;

// The work section: its page tabs, the notice bar of task operations, the refresh token of the page
// content, the open task and the board.
class WorkArea : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(Nembra::BoardModel* board READ board NOTIFY workspaceChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(QString libraryPage READ libraryPage NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool taskOpen READ taskOpen NOTIFY changed)
    Q_PROPERTY(QString taskTitle READ taskTitle NOTIFY changed)
    Q_PROPERTY(QString taskID READ taskID NOTIFY changed)
    Q_PROPERTY(QString taskStage READ taskStage NOTIFY changed)
    Q_PROPERTY(QString taskStageColor READ taskStageColor NOTIFY changed)
    Q_PROPERTY(QString panelTab READ panelTab NOTIFY changed)
    Q_PROPERTY(QStringList panelTabs READ panelTabs CONSTANT)
    // The open task's detail panel: one per record id and refresh token.
    Q_PROPERTY(Nembra::TaskPanel* panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(bool changingTask READ changingTask NOTIFY changed)
    Q_PROPERTY(QString refreshToken READ refreshToken NOTIFY refreshTokenChanged)

public:
    explicit WorkArea(QObject* parent = nullptr);

    QObject* workspace() const;
    void setWorkspace(QObject* workspace);
    BoardModel* board() const { return m_board; }
    QStringList tabs() const;
    int page() const;
    // "outputs" or "files" on a file page, else "".
    QString libraryPage() const;
    bool canGoBack() const;
    // The task page shows the panel of the open task, while its record exists.
    bool taskOpen() const;
    QString taskTitle() const;
    QString taskID() const;
    // The open task's board stage.
    QString taskStage() const;
    QString taskStageColor() const;
    // The chosen tab of the task panel; any value but "拓扑" and "事件" shows the overview.
    QString panelTab() const;
    QStringList panelTabs() const;
    TaskPanel* panel() const { return m_panel; }
    bool noticeShown() const;
    QString noticeText() const;
    bool changingTask() const;
    QString refreshToken() const { return m_refresh; }

    Q_INVOKABLE void clickTab(int index);
    // Reloads the deployment's resources when signed in, and the page content in any case.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void closeNotice();
    Q_INVOKABLE void showTaskBoard();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void chooseTab(const QString& tab);

signals:
    void workspaceChanged();
    void changed();
    void refreshTokenChanged();
    void panelChanged();

private:
    const WorkItemRecord* openRecord() const;
    // Makes the panel of the open task, or hands the panel the record's new version.
    void followTask();

    QPointer<Workspace> m_workspace;
    BoardModel* m_board = nullptr;
    QString m_refresh;
    TaskPanel* m_panel = nullptr;
    QString m_panelKey;
};

} // namespace Nembra
