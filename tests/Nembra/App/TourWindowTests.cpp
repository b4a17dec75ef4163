// A user's walk through the window against the demo, with real mouse and keyboard events on the items a
// user sees: the section switches from an open chat, then every view of the demo. After each step the
// process is still up, the view the step opens is shown and no QML warning was printed.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoCatalogue.h"
#include "FixtureDeployment/TestCertificates.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/App/RootModel.h"
#include "tests/Support/ItemTree.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {


QQuickItem* rootItem(const Window& w)
{
    QQuickItem* root = w.window()->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return root;
}

// The bubbles of the open room the window shows.
qsizetype shownBubbles(const Window& w)
{
    qsizetype count = 0;
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(rootItem(w)))
        if (item->objectName().startsWith(u"bubble:") && Window::shown(item))
            ++count;
    return count;
}

// The shown item of that object name: several views may hold one each (the two inbox popovers).
QQuickItem* shownItem(const Window& w, const QString& objectName)
{
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(rootItem(w)))
        if (item->objectName() == objectName && Window::shown(item))
            return item;
    return nullptr;
}

// The first shown item whose object name starts so, in tree order.
QQuickItem* shownPrefixed(const Window& w, const QString& prefix)
{
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(rootItem(w)))
        if (item->objectName().startsWith(prefix) && Window::shown(item))
            return item;
    return nullptr;
}

// A popup of that object name that is open: popups are objects beside the items they belong to.
bool openPopup(const Window& w, const QString& objectName)
{
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(rootItem(w)))
        for (QObject* child : item->findChildren<QObject*>(objectName, Qt::FindDirectChildrenOnly))
            if (!qobject_cast<QQuickItem*>(child) && child->property("opened").toBool())
                return true;
    return false;
}

bool shownNamed(const Window& w, const QString& objectName)
{
    return shownItem(w, objectName) != nullptr || openPopup(w, objectName);
}

// Types Latin text key by key into the item with the keyboard.
void type(const Window& w, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(w.window(), c.toLatin1());
}

struct Section {
    const char* title;
    int shortcut;
    const char* view; // an item that only this section shows
};
const Section sections[] = {
    {"我的团队", Qt::Key_2, "roomListColumn"},
    {"工作台", Qt::Key_3, "workTab0"},
    {"助手", Qt::Key_1, "assistantList"},
};

// A walk: the window signed in to the demo with the first chat shown, and each step's checks.
struct Tour {
    Demo demo;
    Window w;
    int warnings = qmlWarnings();
    int steps = 0;

    explicit Tour(QStringList arguments = {QStringLiteral("nembra")}) : w(std::move(arguments))
    {
        w.signIn(demo.server);
        EXPECT_TRUE(waitUntil([&] { return shownBubbles(w) > 0; }));
    }

    // The item shown with that text or accessible name, once it is there.
    QQuickItem* seen(const QString& label)
    {
        QQuickItem* item = nullptr;
        waitUntil([&] { return (item = w.findShown(label)) != nullptr; });
        return item;
    }
    bool press(const QString& label, Qt::MouseButton button = Qt::LeftButton)
    {
        if (!seen(label))
            return false;
        // Found again after the frame that places it: a list may lay its rows out afresh meanwhile.
        w.nextFrame();
        QQuickItem* item = w.findShown(label);
        if (!item)
            return false;
        if (button == Qt::LeftButton) {
            w.click(item);
        } else {
            w.nextFrame();
            QTest::mouseClick(w.window(), button, {}, w.bounds(item).center().toPoint());
        }
        return true;
    }
    bool pressNamed(const QString& objectName)
    {
        if (!waitUntil([&] { return shownNamed(w, objectName); }))
            return false;
        // Found again after the frame that places it: a view may make its items afresh meanwhile.
        w.nextFrame();
        QQuickItem* item = shownItem(w, objectName);
        if (!item)
            return false;
        QTest::mouseClick(w.window(), Qt::LeftButton, {}, w.bounds(item).center().toPoint());
        return true;
    }
    // Wheels the room view towards older messages until an item with that text is in its viewport.
    QQuickItem* scrolledTo(const QString& label)
    {
        QQuickItem* list = shownItem(w, QStringLiteral("timelineList"));
        if (!list)
            return nullptr;
        const QRectF view = w.bounds(list);
        for (int wheel = 0; wheel < 60; ++wheel) {
            if (QQuickItem* item = w.findShown(label); item && view.contains(w.bounds(item).center()))
                return item;
            const QPointF at = view.center();
            QWheelEvent event(at, w.window()->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w.window(), &event);
            waitUntil([] { return false; }, std::chrono::milliseconds(40));
        }
        return nullptr;
    }
    // The shown message text that holds that text: one block, or the rows of a text laid out line by line.
    QQuickItem* messageHolding(const QString& text)
    {
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(rootItem(w))) {
            if (!Window::shown(item) || (item->objectName() != u"messageText" && item->objectName() != u"messageLines"))
                continue;
            for (const QQuickItem* part : NBTest::itemsOf<QQuickItem>(item))
                if (part->inherits("QQuickTextEdit") && part->property("text").toString().contains(text))
                    return item;
        }
        return nullptr;
    }
    // How many characters a message text shows, in all its rows.
    static int shownLength(QQuickItem* message)
    {
        int length = 0;
        for (const QQuickItem* part : NBTest::itemsOf<QQuickItem>(message))
            if (part->inherits("QQuickTextEdit"))
                length += part->property("length").toInt();
        return length;
    }
    bool shows(const QString& objectName) { return waitUntil([&] { return shownNamed(w, objectName); }); }
    bool hides(const QString& objectName) { return waitUntil([&] { return !shownNamed(w, objectName); }); }
    QString title() const
    {
        QQuickItem* title = w.find(QStringLiteral("timelineTitle"));
        return title && Window::shown(title) ? title->property("text").toString() : QString();
    }
    // After each step: no QML warning since the last one, and a picture of the window.
    void step(const QString& name)
    {
        w.nextFrame();
        EXPECT_EQ(qmlWarnings(), warnings) << name.toStdString();
        warnings = qmlWarnings();
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        w.screenshot(QStringLiteral("tour-%1-%2-%3").arg(QLatin1String(test)).arg(++steps, 2, 10, QLatin1Char('0')).arg(name));
    }
    // The titles of the rooms a room list shows.
    static QStringList titles(const Nembra::RoomList& list)
    {
        QStringList titles;
        for (const Nembra::RoomList::Row& row : list.rows())
            if (row.kind == u"room")
                titles.append(row.title);
        return titles;
    }
};

} // namespace

TEST(TourWindow, SwitchingSectionFromAnOpenChatKeepsTheWindowUp)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return shownBubbles(w) > 0; }));
    w.screenshot(QStringLiteral("tour-first-chat"));

    for (int round = 0; round < 3; ++round) {
        for (bool byMouse : {true, false}) {
            for (const Section& section : sections) {
                const QString title = QString::fromUtf8(section.title);
                if (byMouse) {
                    QQuickItem* row = w.findShown(title);
                    ASSERT_TRUE(row) << section.title;
                    w.click(row);
                } else {
                    w.key(section.shortcut, Qt::ControlModifier);
                }
                ASSERT_TRUE(waitUntil([&] { return shownNamed(w, QString::fromLatin1(section.view)); }))
                    << section.title << (byMouse ? " by mouse" : " by shortcut") << " in round " << round;
                w.nextFrame();
                w.nextFrame();
            }
            // Back in the assistants, the chat shows its bubbles again.
            ASSERT_TRUE(waitUntil([&] { return shownBubbles(w) > 0; })) << round;
        }
    }
    w.screenshot(QStringLiteral("tour-sections-back"));
}

TEST(TourWindow, EveryRoomItsHeaderItsBubblesAndTheComposer)
{
    Tour t;
    t.step(QStringLiteral("signed-in"));

    // Every room of both sections, by a click on its row.
    const QStringList assistants = Tour::titles(*t.w.app().root()->sidebarList());
    ASSERT_GE(assistants.size(), 4);
    for (const QString& room : assistants) {
        ASSERT_TRUE(t.press(room)) << room.toStdString();
        ASSERT_TRUE(waitUntil([&] { return t.title() == room; })) << room.toStdString();
        t.step(QStringLiteral("assistant-room"));
    }
    ASSERT_TRUE(t.press(QStringLiteral("我的团队")));
    ASSERT_TRUE(t.shows(QStringLiteral("roomListColumn")));
    const QStringList rooms = Tour::titles(*t.w.app().root()->columnList());
    ASSERT_GE(rooms.size(), 2);
    for (const QString& room : rooms) {
        ASSERT_TRUE(t.press(room)) << room.toStdString();
        ASSERT_TRUE(waitUntil([&] { return t.title() == room; })) << room.toStdString();
        t.step(QStringLiteral("team-room"));
    }

    // The header of a team room: each button opens its view, which Escape closes.
    ASSERT_TRUE(t.press(QStringLiteral("产品研发")));
    ASSERT_TRUE(waitUntil([&] { return t.title() == u"产品研发"; }));
    struct Button {
        const char* label;
        const char* opens;
    };
    for (const Button b : {Button{"搜索当前房间", "searchField"}, Button{"团队关联任务", "roomInfo"},
                           Button{"会话详情", "roomInfo"}}) {
        ASSERT_TRUE(t.press(QString::fromUtf8(b.label))) << b.label;
        ASSERT_TRUE(t.shows(QString::fromLatin1(b.opens))) << b.label;
        t.step(QStringLiteral("header"));
        t.w.key(Qt::Key_Escape);
        ASSERT_TRUE(t.hides(QString::fromLatin1(b.opens))) << b.label;
    }
    ASSERT_TRUE(t.pressNamed(QStringLiteral("roomInbox")));
    ASSERT_TRUE(t.shows(QStringLiteral("inboxPopup")));
    t.step(QStringLiteral("room-inbox"));
    // A press outside closes it (neither Escape nor a second press on the bell does yet).
    ASSERT_TRUE(t.pressNamed(QStringLiteral("timelineTitle")));
    ASSERT_TRUE(t.hides(QStringLiteral("inboxPopup")));
    if (shownNamed(t.w, QStringLiteral("lastReadButton"))) {
        ASSERT_TRUE(t.press(QStringLiteral("上次读到这里")));
        t.step(QStringLiteral("latest-read"));
    }

    // An assistant chat's own header buttons: its tasks and its files.
    ASSERT_TRUE(t.press(QStringLiteral("助手")));
    ASSERT_TRUE(t.press(assistants.first()));
    ASSERT_TRUE(waitUntil([&] { return t.title() == assistants.first(); }));
    for (const char* name : {"taskButton", "filesButton"}) {
        ASSERT_TRUE(t.pressNamed(QString::fromLatin1(name))) << name;
        ASSERT_TRUE(t.shows(QStringLiteral("roomInfo"))) << name;
        t.step(QStringLiteral("assistant-header"));
        t.w.key(Qt::Key_Escape);
        ASSERT_TRUE(t.hides(QStringLiteral("roomInfo"))) << name;
    }
    ASSERT_TRUE(t.press(QStringLiteral("我的团队")));
    ASSERT_TRUE(t.press(QStringLiteral("产品研发")));
    ASSERT_TRUE(waitUntil([&] { return t.title() == u"产品研发"; }));

    // The details and each of their tabs.
    ASSERT_TRUE(t.press(QStringLiteral("会话详情")));
    ASSERT_TRUE(t.shows(QStringLiteral("roomInfo")));
    for (const char* tab : {"成员", "任务", "文件", "活动"}) {
        ASSERT_TRUE(t.press(QString::fromUtf8(tab))) << tab;
        t.step(QStringLiteral("details-tab"));
    }
    t.w.key(Qt::Key_Escape);
    ASSERT_TRUE(t.hides(QStringLiteral("roomInfo")));

    // A bubble's menu by a right click, and a quote from it, cancelled in the composer.
    QQuickItem* text = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(rootItem(t.w)))
            if (item->objectName() == u"messageText" && Window::shown(item)
                && t.w.bounds(t.w.find(QStringLiteral("timelineList"))).contains(t.w.bounds(item).center()))
                text = item;
        return text != nullptr;
    }));
    t.w.nextFrame();
    QTest::mouseClick(t.w.window(), Qt::RightButton, {}, text->mapToScene(QPointF(text->width() - 4, text->height() / 2)).toPoint());
    ASSERT_TRUE(t.shows(QStringLiteral("messageMenu")));
    t.step(QStringLiteral("bubble-menu"));
    ASSERT_TRUE(t.pressNamed(QStringLiteral("menu:quote")));
    ASSERT_TRUE(t.shows(QStringLiteral("contextBanner")));
    t.step(QStringLiteral("quoting"));
    ASSERT_TRUE(t.pressNamed(QStringLiteral("bannerCancel")));
    ASSERT_TRUE(t.hides(QStringLiteral("contextBanner")));

    // The composer's attachment and mention menus, each closed by Escape.
    for (const Button b : {Button{"添加附件", "menuLocalFile"}, Button{"提及成员", "mentionNobody"}}) {
        ASSERT_TRUE(t.press(QString::fromUtf8(b.label))) << b.label;
        ASSERT_TRUE(t.shows(QString::fromLatin1(b.opens))) << b.label;
        t.step(QStringLiteral("composer-menu"));
        t.w.key(Qt::Key_Escape);
        ASSERT_TRUE(t.hides(QString::fromLatin1(b.opens))) << b.label;
    }

    // The room list's inbox popover, and the account menu.
    ASSERT_TRUE(t.pressNamed(QStringLiteral("roomListInbox")));
    ASSERT_TRUE(t.shows(QStringLiteral("inboxPopup")));
    t.step(QStringLiteral("inbox"));
    ASSERT_TRUE(t.pressNamed(QStringLiteral("timelineTitle")));
    ASSERT_TRUE(t.hides(QStringLiteral("inboxPopup")));
    ASSERT_TRUE(t.pressNamed(QStringLiteral("accountMenu")));
    ASSERT_TRUE(t.seen(QStringLiteral("清除消息缓存")));
    t.step(QStringLiteral("account-menu"));
    t.w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return t.w.findShown(QStringLiteral("清除消息缓存")) == nullptr; }));
}

TEST(TourWindow, TheWorkAreaItsPagesATaskAndItsMap)
{
    Tour t;
    ASSERT_TRUE(t.press(QStringLiteral("工作台")));
    ASSERT_TRUE(t.shows(QStringLiteral("boardScroll")));
    t.step(QStringLiteral("board"));

    // A task card opened to its panel, and each of the panel's tabs; the map with a node chosen.
    ASSERT_TRUE(t.press(QStringLiteral("新用户引导")));
    ASSERT_TRUE(t.shows(QStringLiteral("taskTitle")));
    t.step(QStringLiteral("task-panel"));
    for (const char* tab : {"拓扑", "事件", "概要"}) {
        ASSERT_TRUE(t.press(QString::fromUtf8(tab))) << tab;
        t.step(QStringLiteral("task-tab"));
    }
    ASSERT_TRUE(t.press(QStringLiteral("拓扑")));
    ASSERT_TRUE(waitUntil([&] { return shownPrefixed(t.w, QStringLiteral("mapCard-")) != nullptr; }));
    t.w.click(shownPrefixed(t.w, QStringLiteral("mapCard-")));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* title = shownItem(t.w, QStringLiteral("mapSelectedTitle"));
        return title && !title->property("text").toString().isEmpty();
    }));
    t.step(QStringLiteral("map-node"));
    ASSERT_TRUE(t.press(QStringLiteral("返回看板")));
    ASSERT_TRUE(t.shows(QStringLiteral("boardScroll")));

    // The file pages, and a team folder.
    ASSERT_TRUE(t.press(QStringLiteral("产物")));
    t.step(QStringLiteral("outputs"));
    ASSERT_TRUE(t.press(QStringLiteral("我的文件")));
    t.step(QStringLiteral("my-files"));
    ASSERT_TRUE(t.press(QStringLiteral("报告")));
    t.step(QStringLiteral("folder"));
    // A team's folder, picked from the scope.
    ASSERT_TRUE(t.press(QStringLiteral("个人文件")));
    ASSERT_TRUE(t.press(QStringLiteral("产品研发")));
    t.step(QStringLiteral("team-folder"));
    ASSERT_TRUE(t.press(QStringLiteral("任务看板")));
    ASSERT_TRUE(t.shows(QStringLiteral("boardScroll")));
}

// A task room reached from a team room's card, its source chat opened from there, and back: the step
// back to the team section once crashed the window.
TEST(TourWindow, TheSourceChatOfATaskRoomAndBack)
{
    Tour t;
    ASSERT_TRUE(t.press(QStringLiteral("我的团队")));
    ASSERT_TRUE(t.press(QStringLiteral("市场增长")));
    ASSERT_TRUE(waitUntil([&] { return t.title() == u"市场增长"; }));
    QQuickItem* collaboration = t.scrolledTo(QStringLiteral("协作房间"));
    ASSERT_TRUE(collaboration);
    t.w.click(collaboration);
    ASSERT_TRUE(waitUntil([&] { return !t.title().isEmpty() && t.title() != u"市场增长"; }));
    const QString taskRoom = t.title();
    t.step(QStringLiteral("task-room"));
    QQuickItem* source = t.scrolledTo(QStringLiteral("来源会话"));
    ASSERT_TRUE(source);
    t.w.click(source);
    ASSERT_TRUE(waitUntil([&] { return t.title() != taskRoom && shownNamed(t.w, QStringLiteral("assistantList")); }));
    t.step(QStringLiteral("source-chat"));
    for (int back = 0; back < 2 && shownNamed(t.w, QStringLiteral("returnButton")); ++back) {
        ASSERT_TRUE(t.pressNamed(QStringLiteral("returnButton")));
        t.step(QStringLiteral("back"));
    }
    ASSERT_TRUE(waitUntil([&] { return shownBubbles(t.w) > 0; }));
}

TEST(TourWindow, SignOutAndInAgain)
{
    Tour t;
    ASSERT_TRUE(t.pressNamed(QStringLiteral("accountMenu")));
    ASSERT_TRUE(t.press(QStringLiteral("退出登录")));
    ASSERT_TRUE(t.shows(QStringLiteral("nameField")));
    t.step(QStringLiteral("signed-out"));
    QQuickItem* address = t.w.find(QStringLiteral("addressField"));
    ASSERT_TRUE(address);
    t.w.click(address);
    QTest::keyClick(t.w.window(), Qt::Key_A, Qt::ControlModifier);
    type(t.w, t.demo.server.origin());
    for (const auto& [field, text] : {std::pair{"nameField", NBFixture::DemoDeployment::user},
                                      std::pair{"passwordField", NBFixture::DemoDeployment::password}}) {
        ASSERT_TRUE(t.pressNamed(QString::fromLatin1(field)));
        type(t.w, QString::fromLatin1(text));
    }
    ASSERT_TRUE(t.pressNamed(QStringLiteral("submitButton")));
    ASSERT_TRUE(waitUntil([&] { return shownBubbles(t.w) > 0; }, std::chrono::seconds(45)));
    t.step(QStringLiteral("signed-in-again"));
}

TEST(TourWindow, AMessageSentInAnAssistantChatComesBackAndItsAnswerGrows)
{
    Tour t;
    QQuickItem* editor = t.w.find(QStringLiteral("composerEditor"));
    ASSERT_TRUE(editor);
    t.w.click(editor);
    type(t.w, QStringLiteral("hello tour"));
    t.w.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return t.messageHolding(QStringLiteral("hello tour")) != nullptr; }));
    EXPECT_TRUE(editor->property("text").toString().isEmpty());
    t.step(QStringLiteral("sent"));

    // The answer quotes the question and grows piece by piece until its last line.
    const QString opening = QStringLiteral("收到：「hello tour」");
    QQuickItem* answer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (answer = t.messageHolding(opening)) != nullptr; }, std::chrono::seconds(20)));
    const int first = Tour::shownLength(answer);
    t.step(QStringLiteral("answer-begins"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* grown = t.messageHolding(opening);
        return grown && Tour::shownLength(grown) > first;
    }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return t.messageHolding(QStringLiteral("需要继续处理的事项")) != nullptr; },
                          std::chrono::seconds(20)));
    t.step(QStringLiteral("answer-done"));

    // The finished run folds to its summary line, and its block is no taller than that line: no band is
    // left where the steps showed while it ran.
    const auto folded = [&] {
        int summaries = 0;
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(t.w.window()->contentItem())) {
            if (item->objectName() != QStringLiteral("processSummary") || !Window::shown(item))
                continue;
            ++summaries;
            if (item->parentItem()->height() > item->height() + 1)
                return false;
        }
        return summaries > 0;
    };
    EXPECT_TRUE(waitUntil(folded, std::chrono::seconds(20)));
    t.step(QStringLiteral("run-folded"));
}

TEST(TourWindow, TheManagersSquadMenuAndItsForm)
{
    // Preferences of its own: the catalogue's pin must not meet another test process's clean-up.
    QTemporaryDir preferences;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
    const NBFixture::TestCertificate root = NBFixture::TestCertificate::localRoot();
    NBFixture::FixtureServer catalogue(NBFixture::FixtureServer::Options{.tls = NBFixture::TLSIdentity::servedBy(root)});
    NBFixture::installDemoCatalogue(catalogue);
    Tour t({QStringLiteral("nembra"), "--squad-catalogue=" + catalogue.origin() + "/skills/",
            "--trust-local-root=" + catalogue.origin() + u',' + root.fingerprint()});
    // The chat shown after signing in is the default Manager's.
    ASSERT_TRUE(t.press(QStringLiteral("部署模版")));
    QStringList titles;
    ASSERT_TRUE(waitUntil([&] {
        titles.clear();
        for (int i = 0; i < 3; ++i)
            if (QQuickItem* item = shownItem(t.w, QStringLiteral("squadTemplate:%1").arg(i)))
                titles.append(item->property("text").toString());
        return titles.size() == 2;
    }));
    t.step(QStringLiteral("squad-menu"));
    ASSERT_TRUE(t.pressNamed(QStringLiteral("squadTemplate:1")));
    ASSERT_TRUE(t.pressNamed(QStringLiteral("squadField:name")));
    type(t.w, QStringLiteral("2"));
    t.step(QStringLiteral("squad-form"));
    ASSERT_TRUE(t.pressNamed(QStringLiteral("squadSubmit")));
    ASSERT_TRUE(t.shows(QStringLiteral("deploymentNotice")));
    t.step(QStringLiteral("squad-sent"));
    QList<QByteArray> sent;
    for (const NBFixture::RecordedRequest& request : t.demo.server.requests())
        if (request.method == "PUT" && request.path.contains("/send/m.room.message/")
            && QJsonDocument::fromJson(request.body)["body"].toString().contains(QStringLiteral("research2")))
            sent.append(request.body);
    EXPECT_EQ(sent.size(), 1);
}

TEST(TourWindow, APreviewOfEachKindOpensFromMyFilesAndCloses)
{
    Tour t;
    ASSERT_TRUE(t.press(QStringLiteral("工作台")));
    ASSERT_TRUE(t.press(QStringLiteral("我的文件")));
    struct Kind {
        QStringList path; // folders, then the file
        const char* shows;
    };
    const Kind kinds[] = {
        {{"设计", "首页.png"}, "imageArea"},
        {{"报告", "2024", "年度总结.pdf"}, "pdfPages"},
        {{"笔记.md"}, "markdownRows"},
        {{"设计", "落地页.html"}, "htmlView"},
        {{"报告", "2023", "年度总结.docx"}, "pdfPages"}, // office documents show as the PDF they convert to
        {{"数据", "注册漏斗.xlsx"}, "pdfPages"},
        {{"演示", "路线图.pptx"}, "slidePages"},
    };
    for (const Kind& kind : kinds) {
        const std::string file = kind.path.last().toStdString();
        for (const QString& name : kind.path)
            ASSERT_TRUE(t.press(name)) << file << " at " << name.toStdString();
        ASSERT_TRUE(t.shows(QStringLiteral("previewSheet"))) << file;
        EXPECT_TRUE(t.shows(QString::fromLatin1(kind.shows))) << file;
        t.step(QStringLiteral("preview"));
        ASSERT_TRUE(t.pressNamed(QStringLiteral("previewClose"))) << file;
        ASSERT_TRUE(t.hides(QStringLiteral("previewSheet"))) << file;
        t.step(QStringLiteral("preview-closed"));
        ASSERT_TRUE(t.pressNamed(QStringLiteral("libraryCrumb0"))) << file;
        ASSERT_TRUE(t.hides(QStringLiteral("libraryCrumb1"))) << file;
    }
}
