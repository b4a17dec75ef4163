#pragma once

#include "Nembra/App/CatalogueSetting.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Conversation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

class Workspace;

// What the window shows, derived from the workspace: the sign-in page or the signed-in columns, the
// width class, the sidebar with its tabs, banner and account menu, the content placeholder and the
// error alert. The views bind to it; every property re-reads on `changed`.
class RootModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(Layout layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(bool narrow READ narrow NOTIFY changed)
    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    Q_PROPERTY(bool workSection READ workSection NOTIFY changed)
    Q_PROPERTY(int sidebarWidth READ sidebarWidth NOTIFY changed)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(bool assistantListShown READ assistantListShown NOTIFY changed)
    Q_PROPERTY(bool roomListShown READ roomListShown NOTIFY changed)
    Q_PROPERTY(int roomListWidth READ roomListWidth CONSTANT)
    Q_PROPERTY(bool timelineShown READ timelineShown NOTIFY changed)
    Q_PROPERTY(QString openTitle READ openTitle NOTIFY changed)
    Q_PROPERTY(QString placeholderTitle READ placeholderTitle CONSTANT)
    // For the area views, which the shell loads by URL.
    Q_PROPERTY(QObject* workspace READ workspaceObject CONSTANT)
    Q_PROPERTY(QStringList accountActions READ accountActions CONSTANT)
    // The squad catalogue's address, an account setting.
    Q_PROPERTY(Nembra::CatalogueSetting* catalogue READ catalogue CONSTANT)
    Q_PROPERTY(QString placeholderDescription READ placeholderDescription NOTIFY changed)
    Q_PROPERTY(QString banner READ banner NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString bannerTooltip READ bannerTooltip NOTIFY changed)
    Q_PROPERTY(QString bannerAccessibleName READ bannerAccessibleName NOTIFY changed)
    Q_PROPERTY(QString bannerIcon READ bannerIcon NOTIFY changed)
    Q_PROPERTY(QString bannerTone READ bannerTone NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(QVariantList accountPictures READ accountPictures NOTIFY changed)
    Q_PROPERTY(QStringList accountLines READ accountLines NOTIFY changed)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool listHidden READ listHidden WRITE setListHidden NOTIFY changed)
    Q_PROPERTY(Nembra::RoomList* sidebarList READ sidebarList CONSTANT)
    Q_PROPERTY(Nembra::RoomList* columnList READ columnList CONSTANT)
    // The rooms of the open room's kind, for the room view's room-list popover.
    Q_PROPERTY(Nembra::RoomList* timelineRooms READ timelineRooms CONSTANT)
    Q_PROPERTY(QObject* timeline READ timeline NOTIFY timelineChanged)

public:
    enum class Layout { Compact, Narrow, Regular };
    Q_ENUM(Layout)

    explicit RootModel(Workspace* workspace, QObject* parent = nullptr);

    static Layout layoutFor(qreal width);

    bool signedIn() const;
    QObject* workspaceObject() const;
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    Layout layout() const { return m_layout; }
    bool assistants() const;
    bool narrow() const;
    bool compact() const { return m_layout == Layout::Compact; }
    bool workSection() const;
    int sidebarWidth() const;
    QVariantList tabs() const;
    bool assistantListShown() const;
    bool roomListShown() const;
    int roomListWidth() const { return 242; }
    bool timelineShown() const;
    QString openTitle() const;
    QString placeholderTitle() const { return QStringLiteral("选择会话"); }
    QString placeholderDescription() const;
    // "reconnect", "partial" or "" for no banner.
    QString banner() const;
    QString bannerText() const;
    QString bannerTooltip() const;
    QString bannerAccessibleName() const;
    QString bannerIcon() const;
    QString bannerTone() const;
    QString accountName() const;
    // The signed-in user's own picture key, as a list of one for Avatar.
    QVariantList accountPictures() const;
    QStringList accountLines() const;
    // The account menu's buttons: refresh, clear the message cache, sign out.
    QStringList accountActions() const
    {
        return {QStringLiteral("刷新数据"), QStringLiteral("清除消息缓存"), QStringLiteral("退出登录")};
    }
    CatalogueSetting* catalogue() const { return m_catalogue; }
    bool errorShown() const;
    QString errorText() const;
    bool listHidden() const { return m_listHidden; }
    void setListHidden(bool hidden);
    bool assistantOpen() const { return m_assistantOpen; }
    RoomList* sidebarList() const { return m_sidebarList; }
    RoomList* columnList() const { return m_columnList; }
    RoomList* timelineRooms() const { return m_timelineRooms; }
    // The view of the open room; made afresh whenever another room opens, none while none is shown.
    RoomTimeline* timeline() const { return m_timeline; }

    // The conversations of the current section: assistant chats or all others; none in the work area.
    QList<Conversation> sectionRooms() const;

    Q_INVOKABLE void clickTab(int index);
    Q_INVOKABLE void activateBanner();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void refreshAccount();
    Q_INVOKABLE void clearMessageCache();
    Q_INVOKABLE void signOut();

signals:
    void changed();
    // Apart from `changed`: the window swaps its whole content on it, and a content being made must not
    // see its own layout's changes as a change of the sign-in.
    void signedInChanged();
    void widthChanged();
    void layoutChanged();
    void timelineChanged();

private:
    void update();
    void sectionMoved();
    void placeTimeline();
    std::optional<Conversation> openRow() const;

    QPointer<Workspace> m_workspace;
    qreal m_width = 0;
    Layout m_layout = Layout::Regular;
    bool m_listHidden = false;
    bool m_assistantOpen = true;
    bool m_signedIn = false;
    RoomList* m_sidebarList;
    RoomList* m_columnList;
    RoomList* m_timelineRooms;
    CatalogueSetting* m_catalogue;
    RoomTimeline* m_timeline = nullptr;
};

} // namespace Nembra
