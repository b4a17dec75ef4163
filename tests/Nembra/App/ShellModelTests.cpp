// The texts, colours, sizes and conditions that the views bind to, checked without drawing.
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Support/HeadingLines.h"
#include "tests/Support/ModelChecks.h"
#include "tests/Support/TestSupport.h"

#include "Nembra/App/BrandMark.h"
#include "Nembra/App/LoginForm.h"
#include "Nembra/App/NembraApp.h"
#include "Nembra/App/Palette.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/ChatWebPreview/ChatWebPreview.h"
#include "Nembra/Workspace/MacSync.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RootModel;
using Nembra::RoomList;
using Nembra::SectionID;

namespace {

// Milliseconds since the Unix epoch, the unit of the origin_server_ts that
// AMessageInOneRoomChangesOnlyThatRoomsRow splices into its sync reply.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A signed-in window against a fixture server holding the demo data. Members are built in
// declaration order and destroyed in reverse, so the server exists before the sign-in in the
// constructor body and outlives the window that talks to it. Each test makes its own, so edits to
// the workspace do not carry over.
struct SignedIn {
    NBFixture::FixtureServer server;
    // The initialiser passes server on, so server has to stay declared above this member.
    NBFixture::DemoDeployment demo{server, now(), std::chrono::milliseconds(300)};
    Window window;
    SignedIn() { window.signIn(server); }
    Nembra::Workspace& workspace() { return window.workspace(); }
    RootModel& root() { return *window.app().root(); }
};

// Finds a row by its key, or gives nullptr, which is why callers assert before reading fields. The
// pointer leads into the list's own rows, so tests look a row up again after each workspace edit
// instead of keeping the earlier pointer.
const RoomList::Row* rowOf(const RoomList& list, const QString& key)
{
    for (const RoomList::Row& row : list.rows())
        if (row.key == key)
            return &row;
    return nullptr;
}

// Keeps the order of the rows, so comparing with an expected list checks the sorting as well as
// the membership. Group headings and invitations are rows too, with keys that start with "group/"
// and "invite/".
QStringList keysOf(const RoomList& list)
{
    QStringList keys;
    for (const RoomList::Row& row : list.rows())
        keys.append(row.key);
    return keys;
}

} // namespace

TEST(Palette, ColoursFromNumbersAndAppearances)
{
    EXPECT_EQ(Nembra::Colors::rgb(0), QColor(0, 0, 0));
    EXPECT_EQ(Nembra::Colors::rgb(0xFFFFFF), QColor(255, 255, 255));
    // The number is read as red, green, blue from the high byte down: 0x1B is 27, 0xC6 is 198 and
    // 0x7B is 123, each divided by 255. Distinct channels show up a swapped order, which black and
    // white cannot.
    const QColor green = Nembra::Colors::rgb(0x1BC67B);
    EXPECT_FLOAT_EQ(green.redF(), 27 / 255.0f);
    EXPECT_FLOAT_EQ(green.greenF(), 198 / 255.0f);
    EXPECT_FLOAT_EQ(green.blueF(), 123 / 255.0f);
    EXPECT_EQ(green.alphaF(), 1.0f);

    ensureApplication();
    Nembra::Palette palette;
    // Set explicitly, so the expected colours do not depend on the appearance the palette starts
    // with.
    palette.setDark(false);
    EXPECT_EQ(palette.muted(), QColor(0x5E, 0x64, 0x6D));
    EXPECT_EQ(palette.surface(), QColor(Qt::white));
    // The same object is switched over, so the getters have to follow the appearance rather than
    // keep what they gave before: muted moves from 0x5E646D to 0xA5AAB4.
    palette.setDark(true);
    EXPECT_EQ(palette.muted(), QColor(0xA5, 0xAA, 0xB4));
    EXPECT_EQ(palette.canvas(), QColor(0x1B, 0x1D, 0x22));
    EXPECT_EQ(palette.surface(), QColor(0x22, 0x25, 0x2B));
    EXPECT_EQ(palette.chosen(), QColor(0x2D, 0x30, 0x37));
    // One-valued colours stay; success is always running's colour.
    EXPECT_EQ(palette.actionPrimary(), QColor(0x1B, 0xC6, 0x7B));
    // One step of blue away from the dark surface, 0x22252B, checked above. The two are separate
    // colours and must not be merged.
    EXPECT_EQ(palette.ink(), QColor(0x22, 0x25, 0x2A));
    EXPECT_EQ(palette.success(), palette.running());
    // The sign-in card keeps its light colours.
    EXPECT_EQ(palette.cardMuted(), QColor(0x5E, 0x64, 0x6D));
}

TEST(Palette, PrimaryButtonByStateAndSize)
{
    ensureApplication();
    Nembra::Palette palette;
    palette.setDark(false);
    // The second argument matters only while the first is true. With the first false, both calls
    // give chosen(), so a press never shows on a button in that state.
    EXPECT_EQ(palette.primaryFill(true, false), palette.actionPrimary());
    EXPECT_EQ(palette.primaryFill(true, true), palette.actionPrimaryPressed());
    EXPECT_EQ(palette.primaryFill(false, true), palette.chosen());
    EXPECT_EQ(palette.primaryFill(false, false), palette.chosen());
    EXPECT_EQ(palette.primaryLabel(true), palette.actionPrimaryInk());
    EXPECT_EQ(palette.primaryLabel(false), palette.muted());
    // The flag selects the smaller button: padding 8 and height 26 with true, 10 and 28 with
    // false.
    EXPECT_EQ(palette.primaryPadding(true), 8);
    EXPECT_EQ(palette.primaryMinimumHeight(true), 26);
    EXPECT_EQ(palette.primaryPadding(false), 10);
    EXPECT_EQ(palette.primaryMinimumHeight(false), 28);
}

TEST(Brand, TheLogoResourceIsAReadablePicture)
{
    ensureApplication();
    EXPECT_TRUE(Nembra::BrandMark::hasLogo());
    // QImage reports a missing or undecodable file by being null, not by throwing, so this goes
    // further than hasLogo() and proves that the picture can be decoded.
    EXPECT_FALSE(QImage(Nembra::BrandMark::logoResource()).isNull());
    EXPECT_EQ(Nembra::BrandMark::title(), QStringLiteral("Nembra"));
}

TEST(NembraApp, OnlyTheExactOptionAsksForStandardInputAndATemporaryWorkspace)
{
    // The option has to equal a whole argument, including case, with no blank before it and no
    // value after it. Its position is free: even the first argument counts, as the third case
    // shows.
    const struct {
        QStringList arguments;
        bool wanted;
    } cases[] = {{{"nembra"}, false},
                 {{"nembra", "--login-local-stdin"}, true},
                 {{"--login-local-stdin"}, true},
                 {{"nembra", "--other", "--login-local-stdin"}, true},
                 {{"nembra", "--login-local-stdin=yes"}, false},
                 {{"nembra", "--LOGIN-LOCAL-STDIN"}, false},
                 {{"nembra", " --login-local-stdin"}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Nembra::NembraApp::wantsStandardInput(c.arguments), c.wanted) << c.arguments.join(u' ').toStdString();

    ensureApplication();
    // The option takes effect in the constructor: the workspace is already temporary, and not
    // restoring, before anything else is called on the app.
    Nembra::NembraApp app({QStringLiteral("nembra"), QStringLiteral("--login-local-stdin")});
    EXPECT_TRUE(app.workspace().temporary());
    EXPECT_FALSE(app.workspace().restoring());
}

TEST(NembraApp, TheCommandLineMayPointThePaperCardAtAnotherWorksService)
{
    // An accepted address has an http or https scheme, ends in a slash and is joined to the option
    // by an equals sign. Each refused case breaks one rule: no final slash, a file scheme, a user
    // name, a query, no scheme, or the address as a separate argument. The query case ends in a
    // slash itself, so looking at the last character is not enough.
    const struct {
        QStringList arguments;
        std::optional<QByteArray> service;
    } cases[] = {{{"nembra"}, std::nullopt},
                 {{"nembra", "--paper-service=http://127.0.0.1:18080/crossref/"}, "http://127.0.0.1:18080/crossref/"},
                 {{"nembra", "--login-local-stdin", "--paper-service=https://works.example/"}, "https://works.example/"},
                 {{"nembra", "--paper-service=http://127.0.0.1:18080/crossref"}, std::nullopt},
                 {{"nembra", "--paper-service=file:///tmp/"}, std::nullopt},
                 {{"nembra", "--paper-service=http://user@works.example/"}, std::nullopt},
                 {{"nembra", "--paper-service=http://works.example/?a=/"}, std::nullopt},
                 {{"nembra", "--paper-service=works.example/"}, std::nullopt},
                 {{"nembra", "--paper-service", "http://works.example/"}, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(Nembra::NembraApp::paperService(c.arguments), c.service) << c.arguments.join(u' ').toStdString();

    ensureApplication();
    // The service address is static in ChatWebPreview and so shared by the whole process. It is
    // kept here because constructing the app below overwrites it.
    const QByteArray crossref = Nembra::ChatWebPreview::paperService();
    {
        // The sign-in option is added so that this app, too, works in a temporary workspace.
        Nembra::NembraApp app({QStringLiteral("nembra"), QStringLiteral("--login-local-stdin"),
                               QStringLiteral("--paper-service=http://127.0.0.1:18080/crossref/")});
        EXPECT_EQ(Nembra::ChatWebPreview::paperService(), "http://127.0.0.1:18080/crossref/");
    }
    // Put back after the app is gone; otherwise later tests in the same process would see the
    // address given above.
    Nembra::ChatWebPreview::setPaperService(crossref);
}

TEST(NembraApp, SoftwareRenderingWithoutAGraphicsDeviceUnlessTheEnvironmentChooses)
{
    // Software rendering needs both conditions: no graphics device, and none of the three
    // variables set. Any one of them counts as a choice already made and turns the answer to
    // false.
    const struct {
        const char* name;
        bool graphicsDevice;
        const char* variable;
        bool software;
    } cases[] = {{"no device", false, nullptr, true},
                 {"a device", true, nullptr, false},
                 {"no device, a Qt Quick backend chosen", false, "QT_QUICK_BACKEND", false},
                 {"no device, the older name of that choice", false, "QMLSCENE_DEVICE", false},
                 {"no device, a graphics interface chosen", false, "QSG_RHI_BACKEND", false}};
    for (const auto& c : cases) {
        // Built by hand instead of read from the process, so variables set on the test machine
        // cannot change the outcome. PATH is there in every case to show that an unrelated
        // variable is not taken for a choice.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
        if (c.variable)
            environment.insert(QString::fromLatin1(c.variable), QStringLiteral("opengl"));
        EXPECT_EQ(Nembra::NembraApp::prefersSoftwareRendering(c.graphicsDevice, environment), c.software) << c.name;
    }
}

TEST(RootModel, WidthBands)
{
    // The lower edge of a band belongs to it: Compact ends just below 906, Narrow runs from 906 to
    // just below 1030, and Regular starts at 1030. The fractional widths guard against rounding,
    // since 905.5 rounded up would already be Narrow.
    const struct {
        qreal width;
        RootModel::Layout layout;
    } cases[] = {{800, RootModel::Layout::Compact},   {905.5, RootModel::Layout::Compact},
                 {906, RootModel::Layout::Narrow},    {1029.9, RootModel::Layout::Narrow},
                 {1030, RootModel::Layout::Regular}, {1600, RootModel::Layout::Regular}};
    for (const auto& c : cases)
        EXPECT_EQ(RootModel::layoutFor(c.width), c.layout) << c.width;
}

TEST(RootModel, SidebarWidthsTabsAndTheAssistantDisclosure)
{
    SignedIn s;
    RootModel& root = s.root();
    // The section comes first because clicking tab 0 folds the list only when the assistant
    // section is already open; from another section the same click switches to it.
    s.workspace().switchSection(SectionID::Assistant);
    root.setWidth(800);
    // narrow() stands for the middle band, not for small widths in general: 800 is Compact and
    // gives false, while 950 further down gives true.
    EXPECT_FALSE(root.narrow());
    EXPECT_EQ(root.sidebarWidth(), 222);
    root.setWidth(1100);
    EXPECT_EQ(root.sidebarWidth(), 248);
    // tabs() hands out maps that are copied here, so the variable does not follow the model and is
    // read again after each change. Index 0 is the assistant tab, index 1 the teams tab.
    QVariantMap assistant = root.tabs()[0].toMap();
    EXPECT_EQ(assistant[QStringLiteral("chevron")], QStringLiteral("chevron-down"));
    EXPECT_EQ(assistant[QStringLiteral("tooltip")], QStringLiteral("收起助手列表"));
    EXPECT_EQ(assistant[QStringLiteral("accessibleValue")], QStringLiteral("已展开"));

    // The assistant tab folds the list without leaving the section or the room.
    const auto selected = s.workspace().selected();
    root.clickTab(0);
    EXPECT_EQ(s.workspace().section(), SectionID::Assistant);
    EXPECT_EQ(s.workspace().selected(), selected);
    // Folding narrows the sidebar from 248 to 160 at the same window width of 1100.
    EXPECT_EQ(root.sidebarWidth(), 160);
    EXPECT_FALSE(root.assistantListShown());
    assistant = root.tabs()[0].toMap();
    EXPECT_EQ(assistant[QStringLiteral("tooltip")], QStringLiteral("展开助手列表"));
    EXPECT_EQ(assistant[QStringLiteral("accessibleValue")], QStringLiteral("已收起"));

    // Going elsewhere and back opens it again.
    root.clickTab(1);
    // The chevron and the fold wording belong to the open section only; from elsewhere the tab has
    // an empty chevron and its plain name as tooltip.
    EXPECT_EQ(root.tabs()[0].toMap()[QStringLiteral("chevron")], QString());
    EXPECT_EQ(root.tabs()[0].toMap()[QStringLiteral("tooltip")], QStringLiteral("助手"));
    // In the narrow band the sidebar shrinks to 60 and the teams tab trades its unread number for
    // a dot. Back at 1100 the number "1" returns and the dot goes, so the two never show together
    // here.
    root.setWidth(950);
    EXPECT_TRUE(root.narrow());
    EXPECT_EQ(root.sidebarWidth(), 60);
    QVariantMap teams = root.tabs()[1].toMap();
    EXPECT_EQ(teams[QStringLiteral("count")], QString());
    EXPECT_TRUE(teams[QStringLiteral("dot")].toBool());
    root.setWidth(1100);
    teams = root.tabs()[1].toMap();
    EXPECT_EQ(teams[QStringLiteral("count")], QStringLiteral("1"));
    EXPECT_FALSE(teams[QStringLiteral("dot")].toBool());
    root.clickTab(0);
    EXPECT_TRUE(root.assistantListShown());
}

TEST(RootModel, RoomListColumnGivesWayToAnOpenRoomWhenCompact)
{
    SignedIn s;
    RootModel& root = s.root();
    s.workspace().switchSection(SectionID::Teams);
    root.setWidth(800);
    // This room belongs to the assistant section while Teams is open, so it does not count as an
    // open room and the list keeps the space.
    s.workspace().setSelected(QStringLiteral("!assistant:nembra.local"));
    EXPECT_TRUE(root.roomListShown());
    EXPECT_FALSE(root.timelineShown());
    s.workspace().setSelected(QStringLiteral("!product-group:nembra.local"));
    EXPECT_FALSE(root.roomListShown());
    EXPECT_TRUE(root.timelineShown());
    EXPECT_EQ(root.openTitle(), QStringLiteral("产品研发"));

    // At this width the list and the timeline fit side by side, so the list returns although a
    // room is still open, and only setListHidden takes it away.
    root.setWidth(1100);
    EXPECT_TRUE(root.roomListShown());
    root.setListHidden(true);
    EXPECT_FALSE(root.roomListShown());
    // Hiding holds only while a room of this section is open. Once the selection is none of its
    // rows the column shows again, so the user still has something to choose from.
    s.workspace().setSelected(QStringLiteral("!assistant:nembra.local"));
    EXPECT_TRUE(root.roomListShown());

    // A room of another section is no open row: the placeholder stays.
    s.workspace().setSelected(QStringLiteral("!assistant:nembra.local"));
    EXPECT_FALSE(root.timelineShown());
    EXPECT_EQ(root.placeholderDescription(), QStringLiteral("从左侧打开一个已加入的会话"));
    // An empty state stands for the time before the first sync reply, when asking the user to open
    // a room would be premature.
    s.workspace().setMatrix(NBCore::MatrixState());
    EXPECT_EQ(root.placeholderDescription(), QStringLiteral("正在同步…"));
}

TEST(RootModel, AccountMenuLines)
{
    SignedIn s;
    EXPECT_EQ(s.root().accountName(), QStringLiteral("林晓"));
    // The demo serves both on one origin: one labelled line.
    EXPECT_EQ(s.root().accountLines(), (QStringList{QStringLiteral("@demo:nembra.local"), QStringLiteral("服务地址 · ") + s.server.origin()}));
}

TEST(RoomList, BadgesPreviewsAndTimeLabels)
{
    // Zero gives an empty text rather than "0", and the cap starts at 100: 99 is still written
    // out.
    EXPECT_EQ(RoomList::badge(0), QString());
    EXPECT_EQ(RoomList::badge(99), QStringLiteral("99"));
    EXPECT_EQ(RoomList::badge(100), QStringLiteral("99+"));

    // A heading on the first line is shown alone, without its marks and without the lines after
    // it. It takes one to six # signs followed by a blank, so "#周报" and seven signs are plain
    // text. In plain text each run of white space becomes one blank: "\r\n" and the two spaces
    // after it shrink to one, U+2028 counts too, and the final line break leaves a blank at the
    // end.
    const struct {
        const char* text;
        const char* preview;
    } previews[] = {
        {"## 周报\n第二行", "周报"},
        {"#周报\n第二行", "#周报 第二行"},
        {"####### 太多\n下文", "####### 太多 下文"},
        {"为“代码助手”配置。\n\n[secure_input:5e1f]", "为“代码助手”配置。 [secure_input:5e1f]"},
        {"一\r\n  二\u2028三\n", "一 二 三 "},
        {"###### 六级", "六级"},
        {"# ", ""},
        {"普通文字", "普通文字"},
    };
    for (const auto& p : previews)
        EXPECT_EQ(RoomList::preview(QString::fromUtf8(p.text)), QString::fromUtf8(p.preview)) << p.text;
    // A first line that is a heading shows as its text, by the same rule as everywhere else.
    for (const auto& row : NBTest::headingLines) {
        const QString line = QString::fromUtf8(row.line);
        // The second line tells the two outcomes apart: it disappears after a heading (level above
        // 0) and is joined on with a blank otherwise.
        const QString text = line + QStringLiteral("\n下文");
        EXPECT_EQ(RoomList::preview(text), row.level > 0 ? QString::fromUtf8(row.text) : line + QStringLiteral(" 下文"))
            << row.line;
    }

    // Chinese also where the process has no language of its own, as every other date of the interface.
    const QLocale before;
    // A fixed moment in UTC serves as the present, so the labels do not change with the day of the
    // run. One hour earlier is the same day and gives the time, 11:00; one day earlier gives month
    // and day, 12/20.
    const QDateTime noon(QDate(2026, 12, 21), QTime(12, 0), QTimeZone::utc());
    for (const QLocale& locale : {QLocale(QLocale::Chinese, QLocale::China), QLocale::c()}) {
        // The default locale is process-wide, and the C locale is the case of a process without a
        // language. Both must yield the same labels.
        QLocale::setDefault(locale);
        EXPECT_EQ(RoomList::timeLabel(double(noon.addSecs(-3600).toMSecsSinceEpoch()), noon), QStringLiteral("11:00"));
        EXPECT_EQ(RoomList::timeLabel(double(noon.addDays(-1).toMSecsSinceEpoch()), noon), QStringLiteral("12/20"))
            << locale.name().toStdString();
    }
    // Restored for the tests that follow. A failed EXPECT does not leave the function, so this
    // line is reached in that case as well.
    QLocale::setDefault(before);
}

TEST(RoomList, RowsGroupsSearchAndInvitations)
{
    SignedIn s;
    RoomList& column = *s.root().columnList();
    s.workspace().switchSection(SectionID::Teams);
    // Invitations come first, then the group heading, then its rooms. The positions in this list
    // are used below to look rows up: 0 is the invitation, 2 the product group and 3 the growth
    // group.
    const QStringList teams{QStringLiteral("invite/!design-review:nembra.local"), QStringLiteral("group/团队群聊"),
                            QStringLiteral("!product-group:nembra.local"), QStringLiteral("!growth-group:nembra.local")};
    EXPECT_EQ(keysOf(column), teams);
    const RoomList::Row* invitation = rowOf(column, teams[0]);
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->title, QStringLiteral("设计评审"));
    EXPECT_EQ(invitation->inviter, QStringLiteral("@mia:nembra.local"));
    const RoomList::Row* growth = rowOf(column, teams[3]);
    ASSERT_TRUE(growth);
    // The short badge is capped while its label keeps the full number, so 120 unread messages read
    // "99+" in one and 120 in the other.
    EXPECT_EQ(growth->badge, QStringLiteral("99+"));
    EXPECT_EQ(growth->badgeLabel, QStringLiteral("120 条未读"));
    const RoomList::Row* product = rowOf(column, teams[2]);
    ASSERT_TRUE(product);
    EXPECT_TRUE(product->highlight);
    EXPECT_EQ(product->detail, QStringLiteral("@林晓 设计稿已更新，请查看第三步的新版本。"));

    // Titles are searched without regard to case, subtitles not at all; invitations stay.
    s.workspace().setSearch(QStringLiteral("团队群聊"));
    // The search text is the heading's own, yet the heading goes with its rooms, since none of
    // their titles match. empty() is true although the invitation is still a row: it does not
    // count invitations.
    EXPECT_EQ(keysOf(column), QStringList{teams[0]});
    EXPECT_TRUE(column.empty());
    EXPECT_EQ(column.emptyText(), QStringLiteral("暂无匹配会话"));
    s.workspace().switchSection(SectionID::Assistant);
    s.workspace().setSearch(QStringLiteral("nembra"));
    // The sidebar has its own RoomList, which follows the same workspace and search. Here a room
    // matches, so its group heading stays with it.
    RoomList& sidebar = *s.root().sidebarList();
    EXPECT_EQ(keysOf(sidebar), (QStringList{QStringLiteral("group/平台助手"), QStringLiteral("!assistant:nembra.local")}));

    // The preview is the latest message that says something: a newer execution record is not one.
    s.workspace().setSearch(QString());
    s.workspace().switchSection(SectionID::Teams);
    s.workspace().editMatrix([](NBCore::MatrixState& state) {
        NBCore::ChatRoom& room = state.rooms[QStringLiteral("!growth-group:nembra.local")];
        // Rebuilt with the same id and name so that the demo's messages are gone and only the two
        // events below can supply the preview.
        room = NBCore::ChatRoom(room.id(), room.name);
        room.ingest({NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
                         R"({"event_id":"$text","sender":"@mia:nembra.local","type":"m.room.message","origin_server_ts":10,)"
                         R"("content":{"msgtype":"m.text","body":"周报已发"}})")),
                     NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
                         R"({"event_id":"$run","sender":"@mia:nembra.local","type":"m.room.message","origin_server_ts":20,)"
                         R"("content":{"msgtype":"m.notice","body":"执行中","dez.udizir.execution":{"status":"running"}}})"))});
    });
    // The execution record has the later timestamp, 20 against 10, so choosing simply the newest
    // message would show "执行中" here.
    growth = rowOf(column, teams[3]);
    ASSERT_TRUE(growth);
    EXPECT_EQ(growth->detail, QStringLiteral("周报已发"));

    // An encrypted room shows so instead of its preview and markers, but keeps its badge.
    s.workspace().editMatrix([](NBCore::MatrixState& state) {
        NBCore::ChatRoom& room = state.rooms[QStringLiteral("!product-group:nembra.local")];
        room.encrypted = true;
        // With 99 the badge is checked just under the cap, in a room whose preview is withheld.
        room.unread = 99;
    });
    product = rowOf(column, teams[2]);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->detail, QStringLiteral("加密房间"));
    EXPECT_FALSE(product->highlight);
    EXPECT_EQ(product->badge, QStringLiteral("99"));

    // Before the first sync reply nothing matches yet: the list says it is syncing.
    s.workspace().setMatrix(NBCore::MatrixState());
    EXPECT_TRUE(column.empty());
    // Different from the wording for a search without results, although the list is empty in both
    // cases.
    EXPECT_EQ(column.emptyText(), QStringLiteral("同步中…"));
}

TEST(RoomList, AMessageInOneRoomChangesOnlyThatRoomsRow)
{
    SignedIn s;
    RoomList& column = *s.root().columnList();
    s.workspace().switchSection(SectionID::Teams);
    const QString growth = QStringLiteral("!growth-group:nembra.local");
    // The row has to be there beforehand; otherwise its arrival would be an insertion and the
    // counts below would mean something else.
    ASSERT_TRUE(rowOf(column, growth));
    const NBTest::CheckedModel checked(&column);
    // Both observers are attached before the reply is applied, so they witness the whole change.
    // Rows are identified by key, which stays the same when a row moves.
    NBTest::RowSignalLog log(column, RoomList::KeyRole);
    const QString body = QStringLiteral("新的周报已上传");
    // A sync reply with one new message for one joined room. The room id, the time and the body
    // are spliced between raw string pieces, and the reply goes straight to the workspace without
    // passing through the server.
    const QByteArray reply = R"({"next_batch":"later","rooms":{"join":{")" + growth.toUtf8() +
                             R"(":{"timeline":{"events":[{"event_id":"$fresh","type":"m.room.message","sender":"@mia:nembra.local",)"
                             R"("origin_server_ts":)" + QByteArray::number(now()) +
                             R"(,"content":{"msgtype":"m.text","body":")" + body.toUtf8() + R"("}}]}}}}})";
    s.workspace().apply(Nembra::MacSync::fromJSON(NBTest::jsonObject(reply.constData())));
    const RoomList::Row* row = rowOf(column, growth);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->detail, body);
    // The room may move up; no other row is touched and nothing is reset.
    EXPECT_FALSE(log.changedKeys().isEmpty());
    for (const QString& key : log.changedKeys())
        EXPECT_EQ(key, growth);
    // Counts cannot be negative, so a sum of zero means that each of the three is zero. Moves and
    // data changes are left out on purpose, as they are allowed.
    EXPECT_EQ(log.count(u"insert") + log.count(u"remove") + log.count(u"reset"), 0) << log.lines().join(u' ').toStdString();
    // Replaying the logged signals has to lead to the order the list has now; a view that follows
    // only the signals would otherwise show the rows in the wrong places.
    EXPECT_EQ(log.replayed(), log.keys());
    EXPECT_TRUE(checked.failures().isEmpty()) << checked.failures().join(u'\n').toStdString();
}

TEST(RoomList, SelectingARowSelectsItInTheCurrentSection)
{
    SignedIn s;
    s.workspace().switchSection(SectionID::Teams);
    // The choice goes through the workspace and comes back: select() changes the workspace's
    // selection, and the row's selected flag then reflects it. The section must not change on the
    // way.
    s.root().columnList()->select(QStringLiteral("!growth-group:nembra.local"));
    EXPECT_EQ(s.workspace().section(), SectionID::Teams);
    EXPECT_EQ(s.workspace().selected(), QStringLiteral("!growth-group:nembra.local"));
    const RoomList::Row* row = rowOf(*s.root().columnList(), QStringLiteral("!growth-group:nembra.local"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->selected);
}

TEST(RoomList, AcceptingAnInvitationPostsTheJoinAndFailuresReport)
{
    SignedIn s;
    RoomList& column = *s.root().columnList();
    // accept() takes the bare room id, not the row's key with "invite/" in front. The request goes
    // out asynchronously, so the test waits until the server has recorded it.
    column.accept(QStringLiteral("!design-review:nembra.local"));
    EXPECT_TRUE(waitUntil([&] {
        for (const NBFixture::RecordedRequest& request : s.server.requests())
            if (request.method == "POST" && request.path == "/_matrix/client/v3/join/!design-review:nembra.local")
                return true;
        return false;
    }));

    // From here on joins are answered with this failure. The message shown combines the status
    // with the server's own error text, and the account stays signed in.
    s.server.reply("POST", "/_matrix/client/v3/join/*", NBFixture::Reply::json(500, R"({"error":"房间已关闭"})"));
    column.accept(QStringLiteral("!design-review:nembra.local"));
    EXPECT_TRUE(waitUntil([&] { return s.workspace().error().has_value(); }));
    EXPECT_EQ(*s.workspace().error(), QStringLiteral("请求失败（500）：房间已关闭"));
    EXPECT_TRUE(s.workspace().session().has_value());

    // Cleared so that the text checked at the end can only come from the next attempt.
    s.workspace().setError(std::nullopt);
    // A 401 is treated differently from other failures: it ends the session, and the user sees a
    // fixed sentence instead of the server's "expired".
    s.server.reply("POST", "/_matrix/client/v3/join/*", NBFixture::Reply::json(401, R"({"error":"expired"})"));
    column.accept(QStringLiteral("!design-review:nembra.local"));
    EXPECT_TRUE(waitUntil([&] { return !s.workspace().session().has_value(); }));
    EXPECT_EQ(s.workspace().error(), QStringLiteral("登录已失效，请重新登录。"));
}

TEST(RoomList, AJoinReplyAboutAnotherRoomIsRefusedAndARejectionLeavesTheRoom)
{
    SignedIn s;
    RoomList& column = *s.root().columnList();
    const QString invited = QStringLiteral("!design-review:nembra.local");
    // Looks through the requests recorded since the start of the test for a POST to exactly this
    // path.
    const auto posted = [&](const QByteArray& path) {
        for (const NBFixture::RecordedRequest& request : s.server.requests())
            if (request.method == "POST" && request.path == path)
                return true;
        return false;
    };
    // The status is a success, so only the room id in the body, which is not the one asked for,
    // can cause the refusal.
    s.server.reply("POST", "/_matrix/client/v3/join/*", NBFixture::Reply::json(200, R"({"room_id":"!elsewhere:nembra.local"})"));
    column.accept(invited);
    // Asserted rather than expected, because the next line reads the optional's value.
    ASSERT_TRUE(waitUntil([&] { return s.workspace().error().has_value(); }));
    EXPECT_EQ(*s.workspace().error(), QStringLiteral("服务返回了无法识别的响应。"));
    EXPECT_TRUE(posted("/_matrix/client/v3/join/!design-review:nembra.local"));
    // Neither room counts as joined, the invitation stays and the account stays signed in.
    EXPECT_FALSE(s.workspace().matrix().rooms.contains(invited));
    EXPECT_FALSE(s.workspace().matrix().rooms.contains(QStringLiteral("!elsewhere:nembra.local")));
    EXPECT_TRUE(s.workspace().matrix().invites.contains(invited));
    EXPECT_TRUE(s.workspace().session().has_value());

    // Without this the error from the refused join would still be set and the last check could not
    // speak for the rejection.
    s.workspace().setError(std::nullopt);
    column.reject(invited);
    EXPECT_TRUE(waitUntil([&] { return posted("/_matrix/client/v3/rooms/!design-review:nembra.local/leave"); }));
    EXPECT_FALSE(s.workspace().error().has_value());
}

TEST(LoginForm, NoteButtonAndSizes)
{
    Window w;
    Nembra::LoginForm& form = *w.app().login();
    EXPECT_EQ(form.address(), QStringLiteral("http://127.0.0.1:18080"));
    const struct {
        const char* address;
        bool note;
    } notes[] = {{"http://127.0.0.1:18080", true}, {"HTTP://127.0.0.1:18080", true}, {"https://nembra.example", false},
                 {"http://", false},                {"", false},                     {"   ", false}};
    for (const auto& n : notes) {
        form.setAddress(QString::fromUtf8(n.address));
        EXPECT_EQ(form.httpNoteShown(), n.note) << n.address;
    }

    // Name and password are filled in so that the address alone decides. An empty address blocks
    // the button, while two blanks do not.
    form.setAddress(QString());
    form.setName(QStringLiteral("demo"));
    form.setPassword(QStringLiteral("x"));
    EXPECT_FALSE(form.canSubmit());
    form.setAddress(QStringLiteral("  "));
    EXPECT_TRUE(form.canSubmit());
    EXPECT_EQ(form.submitLabel(), QStringLiteral("进入工作区"));

    // Blanks are a typed address: the sign-in fails with the address message and empties the password.
    form.submit();
    EXPECT_TRUE(waitUntil([&] { return w.workspace().error().has_value(); }));
    EXPECT_EQ(*w.workspace().error(),
              QStringLiteral("请输入完整的 http:// 或 https:// 服务地址，不要包含账号、密码或查询参数。"));
    // Waited for separately, since the password need not be emptied at the moment the error
    // appears. Name and address are kept as typed, so the user can correct them without starting
    // over.
    EXPECT_TRUE(waitUntil([&] { return form.password().isEmpty(); }));
    EXPECT_EQ(form.name(), QStringLiteral("demo"));
    EXPECT_EQ(form.address(), QStringLiteral("  "));

    // One unit below the limits in both directions, which gives the tight layout. At 1000 by 640
    // every value below switches to the roomy one, so the limits themselves already belong to the
    // larger size.
    form.setPageSize(QSizeF(999, 639));
    EXPECT_EQ(form.blockSpacing(), 10);
    EXPECT_EQ(form.brandPadding(), 10);
    EXPECT_EQ(form.bottomPadding(), 14);
    EXPECT_EQ(form.headlineSize(), 32);
    EXPECT_EQ(form.rowWidth(), 704);
    EXPECT_EQ(form.rowSpacing(), 24);
    EXPECT_EQ(form.sidePadding(), 28);
    form.setPageSize(QSizeF(1000, 640));
    EXPECT_EQ(form.blockSpacing(), 14);
    EXPECT_EQ(form.brandPadding(), 20);
    EXPECT_EQ(form.bottomPadding(), 28);
    EXPECT_EQ(form.headlineSize(), 44);
    EXPECT_EQ(form.rowWidth(), 920);
    EXPECT_EQ(form.rowSpacing(), 48);
    EXPECT_EQ(form.sidePadding(), 52);
}
