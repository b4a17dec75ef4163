// The window as a screen reader meets it: the accessibility bridge active and a listener asking about every
// change it hears of, as an assistive technology does.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/ChatMemberText/Views/TextLinks.h"
#include "Nembra/MessageMentions/MessageMentions.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/ItemTree.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace NBAppTest;

namespace {

// A listener in the process: the accessibility layer is active, and every event it reports is answered
// as a bridge and a reader answer it, by asking the sender's interface for its name, role, state and
// place among its parent's children.
class Listener {
public:
    Listener()
    {
        ensureApplication();
        s_heard = 0;
        m_previous = QAccessible::installUpdateHandler(&Listener::hear);
        bridge()->setActive(true);
    }
    ~Listener()
    {
        bridge()->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
    }
    // How many events carried an interface that the listener asked about.
    static int heard() { return s_heard; }

private:
#ifdef __SANITIZE_ADDRESS__
    // With accessibility active, Qt Quick gives a checkable control that a Repeater makes an accessibility
    // attachment in its constructor, before the engine owns the control, and never frees it.
    __lsan::ScopedDisabler m_qtQuickLeaksAttachments;
#endif
    // What a platform's bridge turns on when a reader asks; every platform has one, offscreen too.
    static QPlatformAccessibility* bridge() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

    static void hear(QAccessibleEvent* event)
    {
        QAccessibleInterface* face = event->accessibleInterface();
        if (!face || !face->isValid())
            return;
        ++s_heard;
        QAccessible::uniqueId(face);
        (void)face->text(QAccessible::Name);
        (void)face->role();
        (void)face->state();
        if (QAccessibleInterface* parent = face->parent())
            (void)parent->indexOfChild(face);
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface* child = face->child(i))
                (void)child->role();
    }

    static inline int s_heard = 0;
    QAccessible::UpdateHandler m_previous = nullptr;
};

// Ctrl+2, Ctrl+1, Ctrl+3 and on from an open chat while the listener hears every change: each section's
// view is torn down under the listener's questions, and the window stays up showing the section's view.
TEST(AccessibilityWindow, SwitchingSectionsUnderAListenerKeepsTheWindowUp)
{
    Demo demo;
    Listener listener;
    Window w;
    w.signIn(demo.server);
    w.app().switchSection(1);
    ASSERT_TRUE(w.openRoom(QStringLiteral("!product-group:nembra.local")));
    const auto roomShown = [&] {
        const auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        return timeline && w.find(QStringLiteral("timelineView")) && w.workspace().hydrated().contains(timeline->roomID());
    };
    const int before = Listener::heard();
    for (int round = 0; round < 5; ++round) {
        for (const int section : {1, 0, 1, 2}) {
            SCOPED_TRACE(round * 4 + section);
            w.key(Qt::Key_1 + section, Qt::ControlModifier);
            ASSERT_TRUE(waitUntil([&] {
                if (int(w.workspace().section()) != section)
                    return false;
                if (section == 2) {
                    const QQuickItem* search = w.find(QStringLiteral("boardSearch"));
                    return search && Window::shown(search);
                }
                return roomShown();
            }));
            w.nextFrame();
        }
    }
    EXPECT_GT(Listener::heard(), before) << "the listener heard the views change";
    w.screenshot(QStringLiteral("accessibility-sections-switched"));
}

// What a reader finds wanting in an accessibility tree: controls it can focus and popups (dialogs, menus)
// that have no name; with every element it reads, by role, name and state.
struct Element {
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
};
struct Reading {
    QStringList unnamed;
    QList<Element> elements;

    // The first element of that role and name, or nullptr.
    const Element* find(QAccessible::Role role, const QString& name) const
    {
        for (const Element& element : elements)
            if (element.role == role && element.name == name)
                return &element;
        return nullptr;
    }
};

void read(QAccessibleInterface* face, Reading& reading, int depth = 0)
{
    if (!face || !face->isValid() || depth > 80)
        return;
    const QAccessible::State state = face->state();
    if (state.invisible)
        return;
    const QAccessible::Role role = face->role();
    const QString name = face->text(QAccessible::Name);
    // A scroll bar takes no keyboard focus here: the keys scroll its view.
    const auto* item = qobject_cast<QQuickItem*>(face->object());
    const bool control = state.focusable && (!item || item->isEnabled()) && role != QAccessible::ScrollBar;
    const bool popup = role == QAccessible::Dialog || role == QAccessible::PopupMenu || role == QAccessible::AlertMessage;
    // Qt withholds the name of a password field from readers; such a field carries its label as description.
    const QString label = state.passwordEdit ? face->text(QAccessible::Description) : name;
    if ((control || popup) && label.trimmed().isEmpty()) {
        QObject* object = face->object();
        reading.unnamed.append(QStringLiteral("%1 %2:%3").arg(int(role), 0, 16).arg(
            object ? QString::fromLatin1(object->metaObject()->className()) : QString(), object ? object->objectName() : QString()));
    }
    reading.elements.append({role, name, state});
    for (int i = 0; i < face->childCount(); ++i)
        read(face->child(i), reading, depth + 1);
}

Reading readWindow(const Window& w)
{
    w.window()->update();
    QCoreApplication::processEvents();
    Reading reading;
    read(QAccessible::queryAccessibleInterface(w.window()), reading);
    return reading;
}

// The bodies of the text messages the server holds for a room, from its first sync reply read on its own.
QStringList serverBodies(const QString& room)
{
    const QJsonObject rooms = QJsonDocument::fromJson(NBFixture::DemoDeployment::initialSync(QDateTime::currentMSecsSinceEpoch()))
                                  .object()[u"rooms"].toObject()[u"join"].toObject();
    QStringList bodies;
    for (const QJsonValue event : rooms[room].toObject()[u"timeline"].toObject()[u"events"].toArray()) {
        const QJsonObject content = event[u"content"].toObject();
        if (event[u"type"].toString() == u"m.room.message" && content[u"msgtype"].toString() == u"m.text" && !content.contains(u"m.new_content"))
            bodies.append(content[u"body"].toString());
    }
    return bodies;
}

QQuickItem* shownPrefixed(const Window& w, const QString& prefix)
{
    QQuickItem* root = w.window()->contentItem();
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(root))
        if (item->objectName().startsWith(prefix) && Window::shown(item) && w.bounds(item).intersects(QRectF(QPointF(), w.window()->size())))
            return item;
    return nullptr;
}

// A few words of a message that any form of it shows: the end of its last line's longest stretch without
// Markdown marks or mentions.
QString needle(const QString& body)
{
    static const QRegularExpression marks(QStringLiteral("[#*~`\\[\\]()<>_]|@\\S+|\\S*/\\S*"));
    QString longest;
    for (const QString& run : body.section(u'\n', -1).split(marks))
        if (run.trimmed().size() > longest.size())
            longest = run.trimmed();
    return longest.right(5);
}

// The shown bubble whose text shows the words, or nullptr.
QQuickItem* bubbleShowing(const Window& w, const QString& words)
{
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(w.find(QStringLiteral("timelineList")))) {
        if (!Window::shown(item) || !item->property("text").toString().contains(words))
            continue;
        for (QQuickItem* at = item; at; at = at->parentItem())
            if (at->objectName().startsWith(u"bubble:"))
                return at;
    }
    return nullptr;
}

// The links a message's body writes, found on their own: Markdown links and autolinks, each with the
// words it shows and its target.
QList<std::pair<QString, QString>> serverLinks(const QString& body)
{
    static const QRegularExpression links(QStringLiteral(R"(\[([^\]]+)\]\(([^)\s]+)\)|<(https?://[^>\s]+)>)"));
    QList<std::pair<QString, QString>> found;
    for (const QRegularExpressionMatch& match : links.globalMatch(body))
        found.append(match.hasCaptured(3) ? std::pair{match.captured(3), match.captured(3)} : std::pair{match.captured(1), match.captured(2)});
    return found;
}

// The link elements at or below an element, in the order a reader meets them.
QList<QAccessibleInterface*> linksUnder(QAccessibleInterface* face)
{
    QList<QAccessibleInterface*> links;
    if (!face || !face->isValid())
        return links;
    if (face->role() == QAccessible::Link)
        links.append(face);
    for (int i = 0; i < face->childCount(); ++i)
        links += linksUnder(face->child(i));
    return links;
}

// A document's links as a reader is told them: pieces of one link in different formats are one link, two
// links side by side stay two, a line break inside a link reads as a space, and a mention leads to its
// member's id.
TEST(AccessibilityWindow, ADocumentsLinksAreItsAnchorsWithTheirWordsAndTargets)
{
    ensureApplication();
    const QString mention = Nembra::MessageMentions::link(QStringLiteral("@lin:nembra.local"));
    const struct {
        const char* name;
        QString html;
        QStringList expected; // "words|target|start|end"
    } cases[]{
        {"no link", QStringLiteral("只是文字 https://example.org"), {}},
        {"split formatting", QStringLiteral("看<a href=\"https://a.example/x\"><b>投放</b>看板</a>。"), {QStringLiteral("投放看板|https://a.example/x|1|5")}},
        {"side by side", QStringLiteral("<a href=\"https://a.example\">甲</a><a href=\"https://b.example\">乙</a>"),
         {QStringLiteral("甲|https://a.example|0|1"), QStringLiteral("乙|https://b.example|1|2")}},
        {"a line break inside", QStringLiteral("<a href=\"#workbench/tasks/t\">第一行<br>第二行</a>"), {QStringLiteral("第一行 第二行|#workbench/tasks/t|0|7")}},
        {"a mention", QStringLiteral("你好 <a href=\"%1\"><span>@林晓</span></a>").arg(mention.toHtmlEscaped()),
         {QStringLiteral("@林晓|@lin:nembra.local|3|6")}},
        {"in two paragraphs", QStringLiteral("<p><a href=\"https://a.example\">甲</a></p><p><a href=\"https://a.example\">甲</a></p>"),
         {QStringLiteral("甲|https://a.example|0|1"), QStringLiteral("甲|https://a.example|2|3")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        document.setHtml(c.html);
        QStringList found;
        for (const QVariant& link : Nembra::TextLinks::of(document)) {
            const QVariantMap map = link.toMap();
            const auto value = [&map](const char* key) { return map[QString::fromLatin1(key)].toString(); };
            found.append(QStringList{value("text"), value("target"), value("start"), value("end")}.join(u'|'));
            // The words are those the document shows over the span.
            QTextCursor span(&document);
            span.setPosition(value("start").toInt());
            span.setPosition(value("end").toInt(), QTextCursor::KeepAnchor);
            EXPECT_EQ(span.selectedText().replace(QChar::ParagraphSeparator, u' ').replace(QChar::LineSeparator, u' '), value("text"));
            EXPECT_TRUE(value("href") == value("target") || value("href") == mention);
        }
        EXPECT_EQ(found, c.expected);
    }
}

// A message's links are link elements a reader can follow: each link the server's text writes is one,
// named by its words and described by its target, over those words; the others are mentions, described by
// the member's id. Pressed, each opens what a click opens: a web page in the side panel, a task's room, a
// member's card.
TEST(AccessibilityWindow, AMessagesLinksAreLinksToTheirTargetsThatOpenAsAClickDoes)
{
    Demo demo;
    Listener listener;
    Window w;
    w.signIn(demo.server);
    w.app().switchSection(1);
    const QString growth = QStringLiteral("!growth-group:nembra.local");
    ASSERT_TRUE(w.openRoom(growth));
    auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(waitUntil([&] { return bubbleShowing(w, QStringLiteral("参考")); }));
    w.nextFrame();

    QList<std::pair<QString, QString>> followed;
    QAccessibleInterface* mention = nullptr;
    int checked = 0;
    for (const QString& body : serverBodies(growth)) {
        QQuickItem* bubble = bubbleShowing(w, needle(body));
        if (!bubble)
            continue;
        SCOPED_TRACE(body.toStdString());
        const QList<std::pair<QString, QString>> expected = serverLinks(body);
        const QList<QAccessibleInterface*> links = linksUnder(QAccessible::queryAccessibleInterface(bubble));
        QList<std::pair<QString, QString>> shown;
        for (QAccessibleInterface* link : links) {
            const std::pair<QString, QString> read{link->text(QAccessible::Name), link->text(QAccessible::Description)};
            shown.append(read);
            ASSERT_TRUE(link->actionInterface());
            EXPECT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction())) << read.first.toStdString();
            // Over its words, inside the bubble.
            EXPECT_FALSE(link->rect().isEmpty()) << read.first.toStdString();
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(bubble)->rect().contains(link->rect())) << read.first.toStdString();
            if (!expected.contains(read)) {
                EXPECT_TRUE(read.first.startsWith(u'@') && read.second.startsWith(u'@') && read.second.contains(u':'))
                    << "a mention: " << read.first.toStdString() << " → " << read.second.toStdString();
                mention = mention ? mention : link;
            }
        }
        for (const auto& link : expected) {
            EXPECT_TRUE(shown.contains(link)) << link.first.toStdString() << " → " << link.second.toStdString();
            ++checked;
        }
        if (!expected.isEmpty())
            followed = expected;
    }
    EXPECT_GE(checked, 3) << "the room's message with links is read";
    ASSERT_FALSE(followed.isEmpty());
    ASSERT_TRUE(mention) << "a mention is a link too";

    // Pressed: the mention opens the member's card; a web link opens its page beside the conversation.
    const QString member = mention->text(QAccessible::Description);
    mention->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("memberID"))); }));
    EXPECT_EQ(w.find(QStringLiteral("memberID"))->property("text").toString(), member);
    w.key(Qt::Key_Escape);
    const auto press = [&](const std::pair<QString, QString>& link) {
        for (QAccessibleInterface* face : linksUnder(QAccessible::queryAccessibleInterface(bubbleShowing(w, QStringLiteral("参考")))))
            if (face->text(QAccessible::Name) == link.first)
                return face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ADD_FAILURE() << "no link " << link.first.toStdString();
    };
    std::stable_partition(followed.begin(), followed.end(), [](const auto& link) { return link.second.startsWith(u"http"); });
    for (const auto& link : std::as_const(followed)) {
        SCOPED_TRACE(link.first.toStdString());
        press(link);
        if (link.second.startsWith(u"http")) {
            EXPECT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("webLinkPanel"))) && timeline->webLink() == link.second; }))
                << timeline->webLink().toStdString();
        } else {
            // A task's collaboration link names its room.
            const QString room = link.second.section(QStringLiteral("room="), 1);
            ASSERT_FALSE(room.isEmpty());
            EXPECT_TRUE(waitUntil([&] { return w.workspace().selected() == room; }));
        }
    }
    w.screenshot(QStringLiteral("accessibility-link-followed"));
}

// What a reader hears of the choices in a team's room: the current section and room are selected, a
// question's options are check boxes that say whether they are checked, and the popups that open are
// named.
void checkChoices(Window& w, const Reading& reading)
{
    const struct {
        QAccessible::Role role;
        const char* name;
        bool selected;
    } selections[]{{QAccessible::Button, "我的团队", true}, {QAccessible::Button, "助手", false},
                   {QAccessible::Button, "产品研发", true}, {QAccessible::Button, "市场增长", false}};
    for (const auto& s : selections) {
        const Element* element = reading.find(s.role, QString::fromUtf8(s.name));
        ASSERT_TRUE(element) << s.name;
        EXPECT_TRUE(element->state.selectable) << s.name;
        EXPECT_EQ(bool(element->state.selected), s.selected) << s.name;
    }
    const Element* option = reading.find(QAccessible::CheckBox, QStringLiteral("保留"));
    ASSERT_TRUE(option) << "a choice reads as a check box";
    EXPECT_TRUE(option->state.checkable);
    EXPECT_FALSE(option->state.checked);
    w.click(w.findShownNamed(QStringLiteral("option:keep")));
    const Reading afterChoice = readWindow(w);
    const Element* chosen = afterChoice.find(QAccessible::CheckBox, QStringLiteral("保留"));
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->state.checked);

    // A popover opened by its button, and a message's menu, carry names.
    w.click(w.findShownNamed(QStringLiteral("detailsButton")));
    ASSERT_TRUE(waitUntil([&] { return readWindow(w).find(QAccessible::Dialog, QStringLiteral("会话详情")); }))
        << readWindow(w).unnamed.join(u", ").toStdString();
    EXPECT_TRUE(readWindow(w).unnamed.isEmpty()) << readWindow(w).unnamed.join(u", ").toStdString();
    w.key(Qt::Key_Escape);
    QQuickItem* bubble = shownPrefixed(w, QStringLiteral("bubble:"));
    ASSERT_TRUE(bubble);
    QTest::mouseClick(w.window(), Qt::RightButton, Qt::NoModifier, w.bounds(bubble).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return readWindow(w).find(QAccessible::PopupMenu, QStringLiteral("消息操作")); }))
        << readWindow(w).unnamed.join(u", ").toStdString();
    w.key(Qt::Key_Escape);
}

// Each main view read as a reader reads it: no control it can focus and no popup is without a name, and
// every text message the server holds for a room that the view shows is one element whose name reads it.
TEST(AccessibilityWindow, EveryViewNamesItsControlsAndReadsItsMessages)
{
    Demo demo;
    Listener listener;
    Window w;
    QStringList counts;
    const auto check = [&](const char* view) {
        const Reading reading = readWindow(w);
        counts.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(view)).arg(reading.unnamed.size()));
        EXPECT_TRUE(reading.unnamed.isEmpty()) << view << ": " << reading.unnamed.join(u", ").toStdString();
        return reading;
    };
    check("sign-in");

    w.signIn(demo.server);
    for (const char* room : {"!product-group:nembra.local", "!growth-group:nembra.local", "!assistant:nembra.local"}) {
        SCOPED_TRACE(room);
        const QString id = QString::fromLatin1(room);
        w.app().switchSection(id.contains(u"assistant") ? 0 : 1);
        ASSERT_TRUE(w.openRoom(id));
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        const Reading reading = check(room);
        int read = 0;
        for (const QString& body : serverBodies(id)) {
            const QString words = needle(body);
            QQuickItem* bubble = bubbleShowing(w, words);
            if (!bubble)
                continue;
            ++read;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bubble);
            EXPECT_EQ(face->role(), QAccessible::ListItem) << body.toStdString();
            EXPECT_TRUE(face->text(QAccessible::Name).contains(words)) << face->text(QAccessible::Name).toStdString() << " for " << body.toStdString();
            EXPECT_TRUE(reading.find(QAccessible::ListItem, face->text(QAccessible::Name))) << "in the tree: " << body.toStdString();
        }
        EXPECT_GT(read, 0) << "the view shows messages of the server's";
        if (id == u"!product-group:nembra.local")
            checkChoices(w, reading);
    }

    w.key(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return w.findShownNamed(QStringLiteral("boardSearch")) && shownPrefixed(w, QStringLiteral("card-")); }));
    check("board");
    w.click(shownPrefixed(w, QStringLiteral("card-")));
    ASSERT_TRUE(waitUntil([&] { return w.findShownNamed(QStringLiteral("backToBoard")); }));
    check("task");
    w.click(w.findShownNamed(QStringLiteral("workTab2")));
    ASSERT_TRUE(waitUntil([&] { return shownPrefixed(w, QStringLiteral("libraryRow")); }));
    check("files");
    w.screenshot(QStringLiteral("accessibility-files"));
    w.click(shownPrefixed(w, QStringLiteral("libraryRow")));
    ASSERT_TRUE(waitUntil([&] { return w.findShownNamed(QStringLiteral("previewHost")); }));
    check("preview");
    w.screenshot(QStringLiteral("accessibility-preview"));
    std::cout << "unnamed controls per view: " << counts.join(u"; ").toStdString() << std::endl;
}

} // namespace
