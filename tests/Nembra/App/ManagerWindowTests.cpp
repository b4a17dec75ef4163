// The Manager chat's tools in the real window over the demo deployment: the secure-input card on the
// Manager's request, the squad menu and its deployment form.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoCatalogue.h"
#include "FixtureDeployment/TestCertificates.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "NBCore/SquadCatalog/SquadSettings.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/ManagerInputs/ManagerSecureInputs.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/ItemTree.h"
#include "tests/Support/TestSupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;

namespace {

const QString managerRoom = QStringLiteral("!manager:nembra.local");
// The id at the end recurs in the receipt's transaction id and in the secure_input marker of the
// reworded message, so the three must be changed together.
const QByteArray ticketPath = "/api/v1/secure-inputs/5e1f0c2a9b7d4e3f8a6b1c0d2e4f6a8b";


// Returns copies, in the order recorded, of the requests with this method whose path begins with
// the prefix. Longer paths match too: "/skills/" also finds "/skills/squads.json". Callers that
// want a single message therefore pass its full path.
QList<NBFixture::RecordedRequest> requestsTo(const NBFixture::FixtureServer& server, QByteArrayView method, QByteArrayView prefix)
{
    QList<NBFixture::RecordedRequest> found;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.method == method && request.path.startsWith(prefix))
            found.append(request);
    return found;
}

// The click gives the field the focus, and the keys then go to the window. Text already there is
// kept: "2" typed into a field holding "research" gives "research2", and callers that want a fresh
// value clear the field first. A character outside Latin-1 would become 0, so this is only for
// plain text.
void type(Window& w, QQuickItem* field, const QString& text)
{
    w.click(field);
    for (const QChar c : text)
        QTest::keyClick(w.window(), c.toLatin1());
}

// The demo beside the demo's squad catalogue over HTTPS, with preferences of their own: the catalogue's pin
// must not meet another test process's clean-up.
struct DemoWithCatalogue {
    // First member, so the directory exists before anything below uses it and is removed after
    // everything else has gone.
    QTemporaryDir preferences;
    // setPath returns nothing, so the comma expression turns it into a member initializer. That
    // makes it run before demo is constructed; it affects only QSettings objects created after the
    // call.
    bool pathSet = (QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path()), true);
    Demo demo;
    // The root comes before the server because the server's TLS identity is issued from it. Tests
    // pass its fingerprint to the window as the pin.
    NBFixture::TestCertificate root = NBFixture::TestCertificate::localRoot();
    NBFixture::FixtureServer catalogue{NBFixture::FixtureServer::Options{.tls = NBFixture::TLSIdentity::servedBy(root)}};
    DemoWithCatalogue() { NBFixture::installDemoCatalogue(catalogue); }
};

class ManagerWindow : public ::testing::Test {
protected:
    // The default locale belongs to the whole process, so TearDown sets it to C and later tests do
    // not inherit the Chinese one.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(ManagerWindow, TheManagersRequestReadsAsItsTextDuringAndAfterASearch)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(managerRoom, [](RoomTimeline& t) { return t.managerInput(); });
    ASSERT_TRUE(timeline);
    // The card being shown means that the Manager's message has arrived and been laid out.
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("secureInputField"))); }));
    // What the bubbles' text items show, as characters.
    const auto shownTexts = [&] {
        QStringList texts;
        // Collects from the whole window, not from one bubble, so stray markup in any shown
        // message is caught.
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(w.window()->contentItem()))
            if (item->objectName() == u"messageText" && Window::shown(item)) {
                QString text;
                // getText gives the characters a reader sees. The item's text property could hold
                // rich-text markup instead, which would hide the difference this test looks for.
                QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                          Q_ARG(int, item->property("length").toInt()));
                texts.append(text);
            }
        return texts.join(u'\n');
    };
    const QString request = QStringLiteral("OpenAI API Key");
    ASSERT_TRUE(waitUntil([&] { return shownTexts().contains(request); }));
    timeline->openSearch();
    timeline->setSearch(QStringLiteral("API Key"));
    // The search hit lies inside the request's own text, so that bubble is the one redrawn with a
    // match. It must still read the same and must not bring out the marker.
    ASSERT_TRUE(waitUntil([&] { return shownTexts().contains(request); }));
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("[secure_input:"))) << shownTexts().toStdString();
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !timeline->searching(); }));
    // The bubble's text may be set anew once the search closes; the frame lets that happen before
    // the text is read.
    w.nextFrame();
    ASSERT_TRUE(waitUntil([&] { return shownTexts().contains(request); }));
    // Qt writes rich text out as an HTML document with a DOCTYPE and a "qrichtext" meta tag.
    // Either word among the shown characters means that markup was put back as plain text.
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("<!DOCTYPE"))) << shownTexts().toStdString();
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("qrichtext")));
    w.screenshot(QStringLiteral("manager-after-search"));
}

TEST_F(ManagerWindow, TheManagersRequestForAKeyIsAnsweredThroughTheSealedCard)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    ASSERT_TRUE(w.openRoom(managerRoom, [](RoomTimeline& t) { return t.managerInput(); }));
    QQuickItem* field = nullptr;
    // The card belongs to a message that arrives after the room opens, so the lookup is repeated
    // until the field is there and shown.
    ASSERT_TRUE(waitUntil([&] {
        field = w.find(QStringLiteral("secureInputField"));
        return field && Window::shown(field);
    }));
    EXPECT_EQ(w.find(QStringLiteral("secureInputTitle"))->property("text").toString(), QStringLiteral("安全输入"));
    QQuickItem* submit = w.find(QStringLiteral("secureInputSubmit"));
    EXPECT_FALSE(submit->isEnabled()) << "an empty field cannot be submitted";
    w.screenshot(QStringLiteral("manager-secure-input"));

    // Seven printable characters, well within 1–4096, so the space alone makes the value invalid.
    type(w, field, QStringLiteral("sk live"));
    QQuickItem* hint = w.find(QStringLiteral("secureInputHint"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(hint); }));
    EXPECT_EQ(hint->property("text").toString(), QStringLiteral("请输入 1–4096 个无空格的可打印 ASCII 字符。"));
    EXPECT_FALSE(submit->isEnabled());
    w.screenshot(QStringLiteral("manager-secure-input-invalid"));

    // type() adds to what is there, so without this the new value would still contain the space
    // and submit would stay disabled.
    field->setProperty("text", QString());
    type(w, field, QStringLiteral("sk-demo-0123"));
    ASSERT_TRUE(waitUntil([&] { return submit->isEnabled(); }));
    w.click(submit);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("secureInputStatus"))); }));
    EXPECT_EQ(field->property("text").toString(), QString()) << "the field is emptied as the submission starts";
    // Exactly one: a single click must not submit twice.
    const QList<NBFixture::RecordedRequest> submits = requestsTo(demo.server, "POST", ticketPath + "/submit");
    ASSERT_EQ(submits.size(), 1);
    EXPECT_FALSE(submits[0].body.contains("sk-demo")) << "the credential travels sealed only";
    // After the submission a receipt is sent to the room as an ordinary message. It follows later,
    // so it is polled for, and its transaction id is built from the ticket's id.
    ASSERT_TRUE(waitUntil([&] {
        return !requestsTo(demo.server, "PUT", "/_matrix/client/v3/rooms/" + managerRoom.toUtf8() +
                                                   "/send/m.room.message/secure-input-5e1f0c2a9b7d4e3f8a6b1c0d2e4f6a8b-receipt")
                    .isEmpty();
    }));
    // Checked after the receipt has gone out, so the log read here covers the whole exchange and
    // not just its start.
    EXPECT_FALSE(w.output().contains("sk-demo")) << "nor does it reach the log";
    w.screenshot(QStringLiteral("manager-secure-input-saved"));
}

TEST_F(ManagerWindow, AnEditOfTheManagersRequestShowsTheCardAgain)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(managerRoom, [](RoomTimeline& t) { return t.managerInput(); });
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("secureInputField"))); }));
    // Finds the row that carries the secure input. Its key is used below as the id of the event to
    // replace, so the edit is aimed at the message the card hangs on.
    QString request;
    const Nembra::TimelineRows& rows = *timeline->rows();
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QString key = rows.data(rows.index(i), Nembra::TimelineRows::KeyRole).toString();
        if (timeline->secureInputs()->carries(key))
            request = key;
    }
    ASSERT_FALSE(request.isEmpty());

    // The Manager rewords its message and keeps the request.
    const QString reworded = QStringLiteral("请为“代码助手”填写 OpenAI API Key。\n\n[secure_input:5e1f0c2a9b7d4e3f8a6b1c0d2e4f6a8b]");
    // A Matrix edit: m.relates_to names the replaced event, m.new_content holds the new text, and
    // the outer body with "* " is the fallback for clients that do not know edits.
    const QJsonObject content{{"msgtype", "m.text"},
                              {"body", QStringLiteral("* ") + reworded},
                              {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", reworded}}},
                              {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", request}}}};
    // The sender is the Manager's own account, since Matrix lets an edit replace only an event
    // from the same sender.
    const NBCore::MatrixEvent edit({.event_id = QStringLiteral("$reworded"),
                                    .sender = QStringLiteral("@manager:nembra.local"),
                                    .type = QStringLiteral("m.room.message"),
                                    .origin_server_ts = double(QDateTime::currentMSecsSinceEpoch()),
                                    .state_key = std::nullopt,
                                    .redacts = std::nullopt,
                                    .content = *NBCore::JSONValue::parse(QJsonDocument(content).toJson()).object()});
    // The edit is put straight into the local Matrix state without passing through the server, so
    // the room has to be rebuilt by hand afterwards.
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[managerRoom].ingest({edit}); });
    w.workspace().rebuild(managerRoom);
    QQuickItem* bubble = nullptr;
    // What the bubble's text shows a reader, without the marker.
    const auto shownText = [&] {
        // The bubble is looked up on each poll, because the rebuild may have replaced the item
        // found before.
        bubble = w.find(QStringLiteral("bubble:") + request);
        const QList<QQuickItem*> items = bubble ? NBTest::itemsOf<QQuickItem>(bubble) : QList<QQuickItem*>();
        for (QQuickItem* item : items) {
            if (item->objectName() != QStringLiteral("messageText"))
                continue;
            QString text;
            QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                      Q_ARG(int, item->property("length").toInt()));
            return text;
        }
        return QString();
    };
    // Full equality, not "contains": the marker and the blank line before it must both be gone
    // from the shown text.
    ASSERT_TRUE(waitUntil([&] { return shownText() == QStringLiteral("请为“代码助手”填写 OpenAI API Key。"); }))
        << shownText().toStdString();
    // The row keeps its card: the field is there to type into, under the new text.
    QQuickItem* field = nullptr;
    // The height is checked as well, since a field squeezed to nothing would exist without being
    // usable.
    EXPECT_TRUE(waitUntil([&] {
        field = w.find(QStringLiteral("secureInputField"));
        return field && Window::shown(field) && field->height() > 0;
    }));
    w.screenshot(QStringLiteral("manager-secure-input-edited"));
}

TEST_F(ManagerWindow, ASquadIsDeployedFromTheMenuAndTheRoomSaysTheRequestWasSent)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(managerRoom, [](RoomTimeline& t) { return t.managerInput(); });
    ASSERT_TRUE(timeline);
    // The demo by itself names no catalogue, so this checks the state before a loader is set.
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("squadMenu")))) << "no catalogue, no menu";
    const QList<NBCore::SquadTemplate> templates{
        NBCore::SquadCatalog::parse(NBTest::readFile(NBTest::testDataPath(QStringLiteral("squads/research-squad.json"))),
                                    QStringLiteral("research-squad"))};
    // Replaces the fetch with a coroutine that answers from its captured copy of the templates, so
    // no catalogue server is needed. Setting it is also what must bring up the menu.
    timeline->squads()->setLoader(
        [templates](std::shared_ptr<NBCore::Cancellation>) -> QCoro::Task<QList<NBCore::SquadTemplate>> {
            co_return QList<NBCore::SquadTemplate>(templates);
        });
    QQuickItem* menu = w.find(QStringLiteral("squadMenu"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(menu); }));
    w.click(menu);
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        item = w.find(QStringLiteral("squadTemplate:0"));
        return item && Window::shown(item);
    }));
    w.screenshot(QStringLiteral("manager-squad-menu"));
    w.click(item);
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        name = w.find(QStringLiteral("squadField:name"));
        return name && Window::shown(name);
    }));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("research"));
    // Appended to the suggested "research", which makes the name "research2".
    type(w, name, QStringLiteral("2"));
    // The role's own name is derived from the squad's, so the changed prefix shows that the form
    // recomputes it while the name is typed.
    ASSERT_TRUE(waitUntil([&] {
        return w.find(QStringLiteral("squadRole:leader"))->property("text").toString() == QStringLiteral("research2-leader · research-leader");
    }));
    w.screenshot(QStringLiteral("manager-squad-form"));

    // Read before the click, because submitting closes the form and the draft may go with it. The
    // id, in lower case and without braces, ends the path of the message sent.
    const QString request = timeline->squads()->draft().request.toString(QUuid::WithoutBraces).toLower();
    w.click(w.find(QStringLiteral("squadSubmit")));
    QQuickItem* notice = w.find(QStringLiteral("deploymentNotice"));
    ASSERT_TRUE(waitUntil([&] { return notice && Window::shown(notice); }));
    EXPECT_FALSE(timeline->squads()->formOpen());
    // The path includes the request's id, so the single match proves that the draft's own id
    // served as the transaction id.
    const QList<NBFixture::RecordedRequest> sent =
        requestsTo(demo.server, "PUT", "/_matrix/client/v3/rooms/" + managerRoom.toUtf8() + "/send/m.room.message/" + request.toUtf8());
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject content = QJsonDocument::fromJson(sent[0].body).object();
    EXPECT_TRUE(content["body"].toString().contains(QStringLiteral("research2"))) << content["body"].toString().toStdString();
    w.screenshot(QStringLiteral("manager-squad-sent"));
}

TEST(SquadCatalogueSetting, TheCommandLineOrThePreferenceGivesAnHTTPSSkillsAddressAndAnyOtherIsRefused)
{
    ensureApplication();
    const QLatin1String key(Nembra::NembraApp::squadCatalogueKey);
    // Stores the preference, asks for the choice as a start with these options would, and removes
    // the key again so that no case leaks into the next. The leading "nembra" stands in the place
    // of the program's name.
    const auto choose = [&](const QString& preference, const QStringList& options) {
        QSettings().setValue(key, preference);
        Nembra::NembraApp::SquadCatalogue choice = Nembra::NembraApp::squadCatalogue(QStringList{QStringLiteral("nembra")} + options);
        QSettings().remove(key);
        return choice;
    };
    const QString good = QStringLiteral("https://skills.example.org/skills/");
    // With neither source there is no address and no refusal either: a missing catalogue is not an
    // error.
    EXPECT_EQ(choose({}, {}).base, QString());
    EXPECT_FALSE(choose({}, {}).refusal);
    EXPECT_EQ(choose(good, {}).base, good);
    // Both sources are valid here and differ, so the result shows that the command line wins over
    // the preference.
    EXPECT_EQ(choose(QStringLiteral("https://other.example.org/skills/"), {"--squad-catalogue=" + good}).base, good);
    // Each entry breaks one point of the form: a scheme other than HTTPS, no closing slash, a path
    // that is too short or too long, a user name, a query, no scheme or host at all, and an empty
    // host.
    for (const char* bad : {"http://skills.example.org/skills/", "https://skills.example.org/skills", "https://skills.example.org/",
                            "https://skills.example.org/skills/x/", "https://user@skills.example.org/skills/",
                            "https://skills.example.org/skills/?a=1", "skills/", "https:///skills/"}) {
        SCOPED_TRACE(bad);
        // Each bad address is tried as an option and as the preference; both must be refused with
        // the same message.
        for (const Nembra::NembraApp::SquadCatalogue& choice :
             {choose({}, {QStringLiteral("--squad-catalogue=") + QLatin1String(bad)}), choose(QLatin1String(bad), {})}) {
            EXPECT_EQ(choice.base, QString());
            ASSERT_TRUE(choice.refusal);
            EXPECT_EQ(*choice.refusal, QStringLiteral("小队目录地址“%1”无效：须为 HTTPS 地址，路径为“/skills/”。").arg(QLatin1String(bad)));
        }
    }
}

// The stored pins as the next start reads them: the preference itself.
QVariantMap storedPins()
{
    // Reads the settings and not LocalServerTrust::pins(), which also holds pins that apply to
    // this run only. A missing entry gives an empty map.
    return QSettings().value(QLatin1String(NBCore::LocalServerTrust::pinStoreKey)).toMap();
}

TEST(SquadCatalogueSetting, TheRunCommandsRootHoldsForThatRunAndNeverReplacesAStoredPin)
{
    ensureApplication();
    // A directory of its own, set before the first QSettings is made here, so the pins written
    // below do not mix with other preferences.
    QTemporaryDir preferences;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
    const QString origin = QStringLiteral("https://127.0.0.1:18443");
    const QString confirmed = QStringLiteral("https://192.168.7.20:8443");
    // Returns the refusal, or nothing when the root is accepted, which is why EXPECT_FALSE below
    // means success.
    const auto trust = [&](const QString& value) {
        return Nembra::NembraApp::trustLocalRoot({QStringLiteral("nembra"), QLatin1String(Nembra::NembraApp::localRootOption) + value});
    };
    // Two different fingerprints of valid form, 64 upper-case hexadecimal digits each, so what is
    // refused further down is the conflict and not the spelling.
    const QString first(64, u'A');
    const QString second(64, u'B');
    // A root the user confirmed at an earlier sign-in.
    QSettings().setValue(QLatin1String(NBCore::LocalServerTrust::pinStoreKey), QVariantMap{{confirmed, first}});

    EXPECT_FALSE(trust(origin + u',' + first));
    EXPECT_EQ(NBCore::LocalServerTrust::pins().value(origin), first);
    // Giving the same root again is no conflict and must be accepted.
    EXPECT_FALSE(trust(origin + u',' + first));
    // Another root for the same origin in the same run, and one for the confirmed origin: refused, and
    // the pins in force stay.
    EXPECT_EQ(trust(origin + u',' + second),
              QStringLiteral("%1 已信任另一个根证书，未改动；根证书确已更换时，请在登录时核对指纹后确认。").arg(origin));
    EXPECT_EQ(trust(confirmed + u',' + second),
              QStringLiteral("%1 已信任另一个根证书，未改动；根证书确已更换时，请在登录时核对指纹后确认。").arg(confirmed));
    // In order: no fingerprint, 63 digits, 64 letters "g" that are not hexadecimal, a host that is
    // not local, plain HTTP, and an origin with a path.
    for (const QString& bad : {origin, origin + u',' + first.left(63), origin + u',' + first.toLower().replace(u'a', u'g'),
                               QStringLiteral("https://example.org:443,") + first, QStringLiteral("http://127.0.0.1:18443,") + first,
                               origin + QStringLiteral("/skills/,") + first}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(trust(bad), QStringLiteral("无法信任本地根证书：须写作“https://本地地址:端口,指纹”，指纹为 64 位大写十六进制。"));
    }
    // None of the refusals may have touched the pins in force, neither the run's own nor the
    // confirmed one.
    EXPECT_EQ(NBCore::LocalServerTrust::pins().value(origin), first);
    EXPECT_EQ(NBCore::LocalServerTrust::pins().value(confirmed), first);
    // What the next start finds: the confirmed pin alone, as it was.
    EXPECT_EQ(storedPins(), (QVariantMap{{confirmed, first}}));
}

TEST_F(ManagerWindow, TheDemoCatalogueOffersTwoSquadsWhoseFormReachesTheDemo)
{
    DemoWithCatalogue d;
    Demo& demo = d.demo;
    const NBFixture::TestCertificate& root = d.root;
    NBFixture::FixtureServer& catalogue = d.catalogue;
    // The options the run command passes with the demo.
    Window w({QStringLiteral("nembra"), "--squad-catalogue=" + catalogue.origin() + "/skills/",
              "--trust-local-root=" + catalogue.origin() + u',' + root.fingerprint()});
    // Constructing the window with these options must already have put the pin in force, since the
    // catalogue is fetched over TLS under that root.
    EXPECT_EQ(NBCore::LocalServerTrust::pins().value(catalogue.origin()), root.fingerprint());
    w.resize(1200, 820);
    w.signIn(demo.server);
    ASSERT_TRUE(w.openRoom(managerRoom, [](RoomTimeline& t) { return t.managerInput(); }));
    QQuickItem* menu = w.find(QStringLiteral("squadMenu"));
    // A longer limit than the default, as the menu appears only after the catalogue has been
    // fetched over TLS.
    ASSERT_TRUE(waitUntil([&] { return Window::shown(menu); }, std::chrono::seconds(20)));
    w.click(menu);
    QStringList titles;
    ASSERT_TRUE(waitUntil([&] {
        // The lambda runs once per poll, so titles from an earlier pass must be dropped. Looking
        // for a third template makes a size of 2 mean exactly two and not at least two.
        titles.clear();
        for (int i = 0; i < 3; ++i)
            if (QQuickItem* item = w.find(QStringLiteral("squadTemplate:%1").arg(i)); item && Window::shown(item))
                titles.append(item->property("text").toString());
        return titles.size() == 2;
    }));
    // The prefix also matches the index, squads.json, so it is part of the three.
    EXPECT_EQ(requestsTo(catalogue, "GET", "/skills/").size(), 3);
    w.screenshot(QStringLiteral("manager-demo-catalogue"));
    w.click(w.find(QStringLiteral("squadTemplate:1")));
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        name = w.find(QStringLiteral("squadField:name"));
        return name && Window::shown(name);
    }));
    type(w, name, QStringLiteral("2"));
    w.click(w.find(QStringLiteral("squadSubmit")));
    QQuickItem* notice = w.find(QStringLiteral("deploymentNotice"));
    ASSERT_TRUE(waitUntil([&] { return notice && Window::shown(notice); }));
    // No request id in the prefix, so any message sent to this room would count. One match means
    // that submitting sent the deployment request and nothing more.
    const QList<NBFixture::RecordedRequest> sent =
        requestsTo(demo.server, "PUT", "/_matrix/client/v3/rooms/" + managerRoom.toUtf8() + "/send/m.room.message/");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(QJsonDocument::fromJson(sent[0].body)["body"].toString().contains(QStringLiteral("research2")));
    w.screenshot(QStringLiteral("manager-demo-catalogue-sent"));
}

// A plain launch names no catalogue: the user sets its address among the account's settings. A refused address
// says why in the window and changes nothing; an accepted one is kept and offers the squads at once.
TEST_F(ManagerWindow, TheCatalogueAddressSetInTheWindowOffersTheSquads)
{
    DemoWithCatalogue d;
    Demo& demo = d.demo;
    const NBFixture::TestCertificate& root = d.root;
    NBFixture::FixtureServer& catalogue = d.catalogue;
    // The user trusts the catalogue's root, as after confirming its fingerprint; no address is given.
    Window w({QStringLiteral("nembra"), "--trust-local-root=" + catalogue.origin() + u',' + root.fingerprint()});
    w.resize(1200, 820);
    w.signIn(demo.server);
    ASSERT_TRUE(w.openRoom(managerRoom, [](RoomTimeline& t) { return t.managerInput(); }));
    QQuickItem* menu = w.find(QStringLiteral("squadMenu"));
    // That something stays hidden cannot be polled for, so a fixed pause gives the menu time to
    // appear by mistake.
    QTest::qWait(300);
    EXPECT_FALSE(Window::shown(menu)) << "no catalogue, no menu";

    // A sheet that is not found counts as closed, so the waits below work whether it is hidden or
    // destroyed.
    const auto sheetOpen = [&] {
        const QObject* sheet = w.window()->contentItem()->findChild<QObject*>(QStringLiteral("catalogueSheet"));
        return sheet && sheet->property("visible").toBool();
    };
    // Walks the user's whole path: account menu, the entry found by its shown text, the address
    // field, save. An assertion that fails in here leaves only the lambda, and the test goes on.
    const auto setAddress = [&](const QString& address) {
        w.click(w.find(QStringLiteral("accountMenu")));
        QQuickItem* item = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (item = w.findShown(QStringLiteral("小队目录地址…"))); }));
        w.click(item);
        QQuickItem* field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = w.find(QStringLiteral("catalogueAddress"))) && Window::shown(field); }));
        w.click(field);
        // Selects and deletes what the field holds, because type() only adds. The second call
        // would otherwise append to any address the sheet still shows.
        QTest::keyClick(w.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.window(), Qt::Key_Delete);
        type(w, field, address);
        w.click(w.find(QStringLiteral("catalogueSave")));
    };
    // Only the scheme differs from the address accepted later, so the refusal rests on that alone.
    const QString refused = catalogue.origin().replace(QStringLiteral("https:"), QStringLiteral("http:")) + QStringLiteral("/skills/");
    setAddress(refused);
    QQuickItem* refusal = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (refusal = w.find(QStringLiteral("catalogueRefusal"))) && Window::shown(refusal); }));
    EXPECT_EQ(refusal->property("text").toString(),
              QStringLiteral("小队目录地址“%1”无效：须为 HTTPS 地址，路径为“/skills/”。").arg(refused));
    w.screenshot(QStringLiteral("manager-catalogue-refused"));
    // The refused address must not have been stored, or the next start would read it again.
    EXPECT_TRUE(QSettings().value(QLatin1String(Nembra::NembraApp::squadCatalogueKey)).toString().isEmpty());
    // A refusal leaves the sheet open for correction, so the test closes it before going through
    // the menu again.
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));

    const QString address = catalogue.origin() + QStringLiteral("/skills/");
    setAddress(address);
    // An accepted address closes the sheet by itself, without Escape.
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    EXPECT_EQ(QSettings().value(QLatin1String(Nembra::NembraApp::squadCatalogueKey)).toString(), address);
    // The same menu item that was hidden at the start, in the same window: the new address takes
    // effect without a restart.
    ASSERT_TRUE(waitUntil([&] { return Window::shown(menu); }, std::chrono::seconds(20)));
    w.click(menu);
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* second = w.find(QStringLiteral("squadTemplate:1"));
        return second && Window::shown(second);
    }));
    // One fetch of the index over the whole test, so saving the accepted address loads the
    // catalogue exactly once.
    EXPECT_EQ(requestsTo(catalogue, "GET", "/skills/squads.json").size(), 1);
    w.screenshot(QStringLiteral("manager-catalogue-set"));
}
