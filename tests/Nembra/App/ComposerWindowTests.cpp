// The composer in the real window over the demo deployment: typing, the Return key, the queue rows'
// buttons and the panel's states, with a screenshot of each.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Library/FileBrowser.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QLocale>
#include <QQmlContext>
#include <QQmlProperty>
#include <QFile>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::ComposerModel;
using Nembra::Draft;
using Nembra::QueuedDraft;
using Nembra::RoomTimeline;

namespace {

const QString productGroup = QStringLiteral("!product-group:nembra.local");


qsizetype sends(const NBFixture::FixtureServer& server)
{
    qsizetype count = 0;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.method == "PUT" && request.path.startsWith("/_matrix/client/v3/rooms/") &&
            request.path.contains("/send/"))
            ++count;
    return count;
}

// Requests that change something: the demo's sync and refresh keep reading meanwhile, and the read
// marker of a room shown at its end may be posted at any moment.
qsizetype writes(const NBFixture::FixtureServer& server)
{
    qsizetype count = 0;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.method != "GET" && !request.path.endsWith("/read_markers") && !request.path.contains("/receipt/"))
            ++count;
    return count;
}

class ComposerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        w.signIn(demo.server);
        w.workspace().openRoom(productGroup);
        ASSERT_TRUE(waitUntil([&] {
            timeline = qobject_cast<RoomTimeline*>(w.app().root()->timeline());
            return timeline && timeline->roomID() == productGroup && timeline->composer() &&
                   w.workspace().hydrated().contains(productGroup) && w.find(QStringLiteral("composerEditor"));
        }));
        editor = w.find(QStringLiteral("composerEditor"));
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    ComposerModel& composer() { return *timeline->composer(); }
    QString editorText() const { return editor->property("text").toString(); }
    void focusEditor()
    {
        editor->forceActiveFocus();
        QCoreApplication::processEvents();
    }
    void type(const QString& text)
    {
        // Each character as the keyboard gives it: a key event carrying its text.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_A, QString(c), Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    void clear()
    {
        editor->setProperty("text", QString());
        QCoreApplication::processEvents();
    }

    Demo demo;
    Window w;
    RoomTimeline* timeline = nullptr;
    QQuickItem* editor = nullptr;
};

TEST_F(ComposerWindow, TheReturnKey)
{
    focusEditor();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool sends;
        QString text;
    };
    const QList<Case> cases{
        {"Shift replaces the selection with a line break", Qt::Key_Return, Qt::ShiftModifier, false,
         QStringLiteral("甲\n")},
        {"Ctrl is the editor's", Qt::Key_Return, Qt::ControlModifier, false, {}},
        {"Alt is the editor's", Qt::Key_Return, Qt::AltModifier, false, {}},
        {"Meta is the editor's", Qt::Key_Return, Qt::MetaModifier, false, {}},
        {"no modifier sends", Qt::Key_Return, Qt::NoModifier, true, {}},
        {"the keypad's Enter sends", Qt::Key_Enter, Qt::KeypadModifier, true, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        clear();
        type(QStringLiteral("甲乙"));
        // The second character selected: Shift+Return replaces it.
        QMetaObject::invokeMethod(editor, "select", Q_ARG(int, 1), Q_ARG(int, 2));
        const qsizetype before = sends(demo.server);
        w.key(row.key, row.modifiers);
        if (row.sends) {
            EXPECT_TRUE(waitUntil([&] { return sends(demo.server) == before + 1; }));
            EXPECT_TRUE(waitUntil([&] { return editorText().isEmpty(); }));
        } else {
            QTest::qWait(50);
            EXPECT_EQ(sends(demo.server), before);
            if (!row.text.isNull()) {
                EXPECT_EQ(editorText(), row.text);
            }
        }
    }

    // Caps Lock is no modifier: Return still sends.
    clear();
    type(QStringLiteral("大写"));
    qsizetype before = sends(demo.server);
    w.key(Qt::Key_CapsLock);
    w.key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return sends(demo.server) == before + 1; }));

    // An input method composing keeps its Return.
    clear();
    type(QStringLiteral("拼"));
    QInputMethodEvent preedit(QStringLiteral("pin"), {});
    QCoreApplication::sendEvent(editor, &preedit);
    before = sends(demo.server);
    w.key(Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(sends(demo.server), before);
    EXPECT_EQ(editorText(), QStringLiteral("拼"));
    EXPECT_EQ(editor->property("preeditText").toString(), QStringLiteral("pin"));
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QString());
    QCoreApplication::sendEvent(editor, &commit);

    // Nothing to send: Return inserts nothing either.
    clear();
    before = sends(demo.server);
    w.key(Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(sends(demo.server), before);
    EXPECT_EQ(editorText(), QString());
}

TEST_F(ComposerWindow, TypingIntoAFailedDraftMakesItFresh)
{
    focusEditor();
    type(QStringLiteral("失败过"));
    w.workspace().editDrafts([&](auto& drafts) { drafts[productGroup].setAttempt(Draft::MessageAttempt{}); });
    QQuickItem* send = w.find(QStringLiteral("sendButton"));
    ASSERT_TRUE(send);
    EXPECT_EQ(send->property("text").toString(), QStringLiteral("重试"));
    type(QStringLiteral("！"));
    EXPECT_EQ(send->property("text").toString(), QStringLiteral("发送"));
    // The typing went into the draft, not back and forth: the editor keeps its text and cursor.
    EXPECT_EQ(w.workspace().drafts().value(productGroup).text, QStringLiteral("失败过！"));
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 4);
}

TEST_F(ComposerWindow, TheQueueRowsButtonsReachTheWorkspace)
{
    const auto runs = timeline->runs();
    ASSERT_FALSE(runs.isEmpty());
    const Nembra::Execution run = runs.first().first;
    Draft first;
    first.text = QStringLiteral("第一条排队");
    Draft second;
    second.text = QStringLiteral("第二条排队");
    w.workspace().setQueues({{productGroup, {QueuedDraft(first, run), QueuedDraft(second, run, true)}}});
    composer().setQueueOpen(true);
    QCoreApplication::processEvents();
    QQuickItem* toggle = w.find(QStringLiteral("queueToggle"));
    ASSERT_TRUE(toggle && Window::shown(toggle));
    EXPECT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("queueRemove"))); }));

    // The first row's "移除" removes it without a request; the remaining one's "重试" sends it.
    const qsizetype requests = writes(demo.server);
    w.click(w.find(QStringLiteral("queueRemove")));
    ASSERT_TRUE(waitUntil([&] { return w.workspace().queues().value(productGroup).size() == 1; }));
    EXPECT_EQ(w.workspace().queues().value(productGroup).first().draft.text, QStringLiteral("第二条排队"));
    EXPECT_EQ(writes(demo.server), requests);
    const qsizetype before = sends(demo.server);
    QQuickItem* retry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        retry = w.find(QStringLiteral("queueSend"));
        return retry && retry->property("text").toString() == QStringLiteral("重试");
    }));
    w.click(retry);
    EXPECT_TRUE(waitUntil([&] { return sends(demo.server) == before + 1; }));
    EXPECT_TRUE(waitUntil([&] { return w.workspace().queues().value(productGroup).isEmpty(); }));
}

TEST_F(ComposerWindow, PastingAnImageAttachesItAndTextStaysText)
{
    focusEditor();
    QGuiApplication::clipboard()->setText(QStringLiteral("粘贴的文字"));
    w.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editorText(), QStringLiteral("粘贴的文字"));
    EXPECT_FALSE(w.workspace().drafts().value(productGroup).file);

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    struct Case {
        const char* name;
        std::function<QMimeData*()> data;
        QString file;
    };
    const QList<Case> cases{
        {"a bare image is encoded as PNG", [&] {
             auto* data = new QMimeData;
             data->setImageData(image);
             return data;
         }, QStringLiteral("图片.png")},
        {"the bytes of the first image type", [&] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("image/jpeg"), jpeg);
             return data;
         }, QStringLiteral("图片.jpg")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        composer().removeAttachment();
        QGuiApplication::clipboard()->setMimeData(row.data());
        w.key(Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return w.workspace().drafts().value(productGroup).file.has_value(); }));
        EXPECT_EQ(w.workspace().drafts().value(productGroup).file->name, row.file);
        EXPECT_EQ(editorText(), QStringLiteral("粘贴的文字"));
    }
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("attachmentChip"))));
    EXPECT_EQ(w.find(QStringLiteral("chipName"))->property("text").toString(), QStringLiteral("图片.jpg"));
}

// The library sheet, opened from the attachment menu, holds the keyboard: text and Return typed
// while it shows reach neither the editor nor the room, and Escape hands the focus back to the button.
TEST_F(ComposerWindow, NothingTypedBehindTheLibrarySheetIsSent)
{
    focusEditor();
    type(QStringLiteral("草稿"));
    w.click(w.find(QStringLiteral("attachMenu")));
    QQuickItem* library = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        library = w.find(QStringLiteral("menuLibrary"));
        return library && Window::shown(library) && library->height() > 0;
    }));
    w.click(library);
    ASSERT_TRUE(waitUntil([&] {
        const QQuickItem* sheet = w.find(QStringLiteral("librarySheetContent"));
        return sheet && Window::shown(sheet) && sheet->width() > 0;
    }));
    EXPECT_FALSE(editor->hasActiveFocus()) << "the sheet takes the focus";
    const qsizetype before = sends(demo.server);
    type(QStringLiteral("不该发出"));
    w.key(Qt::Key_Return);
    waitUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(sends(demo.server), before);
    EXPECT_EQ(editorText(), QStringLiteral("草稿"));
    w.screenshot(QStringLiteral("composer-library-sheet-typed"));
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] {
        const QQuickItem* content = w.find(QStringLiteral("librarySheetContent"));
        return !content || !Window::shown(content);
    }));
    const QQuickItem* attach = w.find(QStringLiteral("attachMenu"));
    EXPECT_TRUE(waitUntil([&] { return attach->hasActiveFocus(); })) << "the focus comes back to the button it left";
}

// 发送 goes disabled once the draft is sent: the editor takes the focus back instead of nothing holding it.
TEST_F(ComposerWindow, AfterSendingByTheButtonTheEditorHasTheFocus)
{
    focusEditor();
    type(QStringLiteral("按钮发送"));
    const qsizetype before = sends(demo.server);
    w.click(w.find(QStringLiteral("sendButton")));
    ASSERT_TRUE(waitUntil([&] { return sends(demo.server) > before; }));
    EXPECT_TRUE(editor->hasActiveFocus());
}

TEST_F(ComposerWindow, TheAttachmentMenuAndTheLibrarySheet)
{
    w.resize(1160, 780);
    focusEditor();
    type(QStringLiteral("附件"));
    // Addressed to the running agent, the draft may wait behind its group run.
    ASSERT_FALSE(timeline->runs().isEmpty());
    composer().chooseMention(timeline->runs().first().first.agent);
    ASSERT_TRUE(composer().queueOffered());
    w.click(w.find(QStringLiteral("attachMenu")));
    QQuickItem* library = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        library = w.find(QStringLiteral("menuLibrary"));
        return library && Window::shown(library) && library->height() > 0;
    }));
    for (const char* item : {"menuPhotos", "menuLocalFile", "menuLibrary"})
        EXPECT_TRUE(w.find(QString::fromLatin1(item))->isEnabled()) << item;
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("menuQueue"))));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("mentionTarget"))));
    // The menu opens above its button, once it has been laid out at its full height.
    QQuickItem* attachButton = w.find(QStringLiteral("attachMenu"));
    EXPECT_TRUE(waitUntil([&] { return w.bounds(library).bottom() < w.bounds(attachButton).top(); }))
        << w.bounds(library).bottom() << " " << w.bounds(attachButton).top();
    w.screenshot(QStringLiteral("composer-attach-menu"));
    w.click(library);
    QQuickItem* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = w.find(QStringLiteral("librarySheetContent"));
        return sheet && Window::shown(sheet) && sheet->width() > 0;
    }));
    // 620 × 460 less its padding of 16.
    EXPECT_EQ(sheet->width(), 620 - 32);
    EXPECT_EQ(sheet->height(), 460 - 32);
    EXPECT_TRUE(w.find(QStringLiteral("libraryChooserSlot")));
    w.screenshot(QStringLiteral("composer-library-sheet"));
    w.click(w.find(QStringLiteral("libraryCancel")));
    // A closed popup leaves the scene.
    EXPECT_TRUE(waitUntil([&] {
        const QQuickItem* content = w.find(QStringLiteral("librarySheetContent"));
        return !content || !Window::shown(content);
    }));
}

TEST_F(ComposerWindow, AFileChosenFromTheLibraryBecomesTheAttachmentAndTheChooserStartsAfreshEachTime)
{
    w.resize(1160, 780);
    const Nembra::WorkSelection work = w.workspace().work();
    const auto openChooser = [&]() -> Nembra::FileBrowser* {
        w.click(w.find(QStringLiteral("attachMenu")));
        QQuickItem* entry = nullptr;
        if (!waitUntil([&] { return (entry = w.find(QStringLiteral("menuLibrary"))) && Window::shown(entry) && entry->height() > 0; }))
            return nullptr;
        w.click(entry);
        Nembra::FileBrowser* browser = nullptr;
        waitUntil([&] {
            const QQuickItem* slot = w.find(QStringLiteral("libraryChooserSlot"));
            const auto* page = slot ? slot->property("item").value<QQuickItem*>() : nullptr;
            browser = page ? page->property("browser").value<Nembra::FileBrowser*>() : nullptr;
            return browser && !browser->loading() && browser->rows()->rowCount() > 0 && w.find(QStringLiteral("libraryRow0"));
        });
        return browser;
    };
    Nembra::FileBrowser* browser = openChooser();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->chooser());
    w.screenshot(QStringLiteral("composer-library-chooser"));
    // Moved to a team folder and closed, it opens again on personal files.
    browser->chooseScope(1);
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && !browser->location().team.isEmpty(); }));
    w.click(w.find(QStringLiteral("libraryCancel")));
    ASSERT_TRUE(waitUntil([&] { return !w.find(QStringLiteral("libraryRows")); }));
    browser = openChooser();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->location().team.isEmpty());

    int row = 0;
    while (row < browser->rows()->rowCount() && browser->rows()->entries()[row].directory)
        ++row;
    ASSERT_LT(row, browser->rows()->rowCount());
    const Nembra::FileRowEntry chosen = browser->rows()->entries()[row];
    const QByteArray path = "/api/v1/humans/林晓/files/" + chosen.path.toUtf8();
    ASSERT_EQ(requestsTo(demo.server, path), 0);
    // Folders come first: the file may lie below the sheet's fold.
    QMetaObject::invokeMethod(w.find(QStringLiteral("libraryRows")), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4));
    QCoreApplication::processEvents();
    QQuickItem* rowItem = w.find(QStringLiteral("libraryRow%1").arg(row));
    ASSERT_TRUE(rowItem);
    w.click(rowItem);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().drafts().value(productGroup).file.has_value(); }));
    EXPECT_EQ(requestsTo(demo.server, path), 1);
    const Nembra::Attachment file = *w.workspace().drafts().value(productGroup).file;
    EXPECT_EQ(file.name, chosen.name);
    EXPECT_GT(file.size(), 0);
    EXPECT_TRUE(file.copy && QFile::exists(file.copy->path()));
    EXPECT_TRUE(waitUntil([&] { return !w.find(QStringLiteral("libraryRows")); }));
    EXPECT_EQ(w.find(QStringLiteral("chipName"))->property("text").toString(), chosen.name);
    // Choosing previews nothing and leaves the work area's own "我的文件" where it was.
    EXPECT_FALSE(w.workspace().preview().has_value());
    EXPECT_EQ(w.workspace().work().files.team, work.files.team);
    EXPECT_EQ(w.workspace().work().files.directories, work.files.directories);
    w.screenshot(QStringLiteral("composer-library-attached"));
}

TEST_F(ComposerWindow, ClosingTheRoomSearchGivesTheKeyboardBackToTheEditor)
{
    w.resize(1160, 780);
    w.click(w.find(QStringLiteral("searchButton")));
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = w.find(QStringLiteral("searchField"))) && Window::shown(field); }));
    w.click(field);
    ASSERT_TRUE(waitUntil([&] { return !editor->hasActiveFocus(); }));
    w.click(w.find(QStringLiteral("cancelSearch")));
    EXPECT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    EXPECT_FALSE(timeline->searching());
}

TEST_F(ComposerWindow, QuotingOrEditingFromABubblesMenuHandsTheKeyboardToTheEditorWithTheCaretAtTheEnd)
{
    w.resize(1160, 780);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    const Nembra::TimelineRows& rows = *timeline->rows();
    const auto keyOf = [&](const QString& part, bool own) {
        for (int i = 0; i < rows.rowCount(); ++i) {
            const QModelIndex index = rows.index(i);
            if (rows.data(index, Nembra::TimelineRows::OwnRole).toBool() == own &&
                rows.data(index, Nembra::TimelineRows::TextRole).toString().contains(part))
                return rows.data(index, Nembra::TimelineRows::KeyRole).toString();
        }
        return QString();
    };
    // A right click on the text of the bubble, brought into view, and the menu's entry.
    const auto choose = [&](const QString& key, const QString& action) {
        timeline->reading()->jump(key);
        QQuickItem* text = nullptr;
        QRectF seen;
        // In the viewport, and still there a moment later: the jump has settled.
        const bool inView = waitUntil([&] {
            QQuickItem* bubble = w.find(QStringLiteral("bubble:") + key);
            for (QQuickItem* item : bubble ? bubble->findChildren<QQuickItem*>() : QList<QQuickItem*>())
                text = item->objectName() == u"messageText" ? item : text;
            const QRectF now = text ? w.bounds(text) : QRectF();
            const bool settled = text && now == seen && w.bounds(list).contains(now.center());
            seen = now;
            QTest::qWait(50);
            return settled;
        });
        if (!inView)
            return false;
        // Near the text's end: its start may be a mention, whose press opens the member's card.
        const auto pressText = [&] {
            const double end = text->property("contentWidth").toDouble();
            QTest::mouseClick(w.window(), Qt::RightButton, {}, text->mapToScene(QPointF(end - 8, text->height() / 2)).toPoint());
        };
        QQuickItem* entry = nullptr;
        const auto menuShown = [&] { return (entry = w.find(QStringLiteral("menu:") + action)) && Window::shown(entry); };
        pressText();
        if (!waitUntil(menuShown)) {
            w.screenshot(QStringLiteral("composer-menu-missing"));
            return false;
        }
        w.screenshot(QStringLiteral("composer-menu-") + action);
        w.click(entry);
        return true;
    };
    // The keyboard elsewhere, as after reading: a tap on the list takes it.
    const auto leaveEditor = [&] {
        w.click(list);
        return waitUntil([&] { return !editor->hasActiveFocus(); });
    };

    // Half a sentence, the caret moved to its start, then a quote of another's message.
    focusEditor();
    type(QStringLiteral("abc"));
    QTest::keyClick(w.window(), Qt::Key_Home);
    ASSERT_EQ(editor->property("cursorPosition").toInt(), 0);
    ASSERT_TRUE(leaveEditor());
    const QString other = keyOf(QStringLiteral("迁移脚本的依赖"), false);
    ASSERT_FALSE(other.isEmpty());
    ASSERT_TRUE(choose(other, QStringLiteral("quote")));
    ASSERT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 3);
    type(QStringLiteral("d"));
    EXPECT_EQ(editorText(), QStringLiteral("abcd"));
    EXPECT_EQ(w.workspace().drafts().value(productGroup).quote->id(), other);
    EXPECT_EQ(composer().banner(), QStringLiteral("回复 · 我先检查迁移脚本的依赖。"));
    w.screenshot(QStringLiteral("composer-quote-focused"));

    // The user's own message, edited: its text in the editor, the caret after it.
    ASSERT_TRUE(leaveEditor());
    const QString own = keyOf(QStringLiteral("新用户引导能上线吗"), true);
    ASSERT_FALSE(own.isEmpty());
    ASSERT_TRUE(choose(own, QStringLiteral("edit")));
    ASSERT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    const QString body = w.workspace().drafts().value(productGroup).text;
    EXPECT_TRUE(body.endsWith(QStringLiteral("新用户引导能上线吗？")));
    EXPECT_EQ(editor->property("cursorPosition").toInt(), body.size());
    type(QStringLiteral("!"));
    EXPECT_EQ(editorText(), body + u'!');
    EXPECT_TRUE(composer().editing());
    w.screenshot(QStringLiteral("composer-edit-focused"));
}

// "改为新草稿" hands the keyboard to the editor with the caret after the text: what is typed next goes on
// at the end.
TEST_F(ComposerWindow, TypingAfterANewDraftGoesOnAtTheEnd)
{
    w.resize(1160, 780);
    w.workspace().editDrafts([](QHash<QString, Draft>& drafts) {
        drafts[productGroup].text = QStringLiteral("上线时间");
        drafts[productGroup].setAttempt(Draft::MessageAttempt{});
    });
    QQuickItem* renew = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (renew = w.find(QStringLiteral("renewDraft"))) && Window::shown(renew); }));
    ASSERT_FALSE(editor->hasActiveFocus());
    w.click(renew);
    ASSERT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    type(QStringLiteral("定了"));
    EXPECT_EQ(editorText(), QStringLiteral("上线时间定了"));
    EXPECT_EQ(w.workspace().drafts().value(productGroup).text, QStringLiteral("上线时间定了"));
    w.screenshot(QStringLiteral("composer-renewed-typed"));
}

// The editor keeps the keyboard across a change of thread, and the next composer knows it: a later click
// into the text puts the caret where the click was.
TEST_F(ComposerWindow, AClickIntoTheTextAfterAThreadSwitchPutsTheCaretThere)
{
    w.resize(1160, 780);
    focusEditor();
    ComposerModel* before = timeline->composer();
    const QString root = timeline->rows()->data(timeline->rows()->index(0), Nembra::TimelineRows::KeyRole).toString();
    w.workspace().switchThread(productGroup, root);
    ASSERT_TRUE(waitUntil([&] { return timeline->composer() != before; }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->hasActiveFocus());
    type(QStringLiteral("abcdef"));
    // Closing a search gives the keyboard back; here it never left.
    timeline->focusDraft();
    QTest::qWait(50);
    ASSERT_TRUE(editor->hasActiveFocus());

    w.click(w.find(QStringLiteral("timelineList")));
    ASSERT_TRUE(waitUntil([&] { return !editor->hasActiveFocus(); }));
    // Between the third and the fourth letter.
    QRectF third;
    QMetaObject::invokeMethod(editor, "positionToRectangle", Q_RETURN_ARG(QRectF, third), Q_ARG(int, 3));
    QTest::mouseClick(w.window(), Qt::LeftButton, {}, editor->mapToScene(third.center()).toPoint());
    ASSERT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 3);
    type(QStringLiteral("X"));
    EXPECT_EQ(editorText(), QStringLiteral("abcXdef"));
    w.screenshot(QStringLiteral("composer-thread-click"));
}

// The composer changes its layout with the editor's focus; while the pointer rests on the conversation,
// what it points at stays where it is, and the composer takes its new layout once the pointer leaves.
TEST_F(ComposerWindow, TheListUnderThePointerStaysWhenTheComposerTakesOrLosesTheKeyboard)
{
    w.resize(1160, 780);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* area = w.find(QStringLiteral("inputArea"));
    ASSERT_TRUE(list && area);
    ASSERT_TRUE(waitUntil([&] { return timeline->reading()->atEnd(); }));
    const double collapsed = area->height();
    const QString last = timeline->rows()->data(timeline->rows()->index(timeline->reading()->lastBubble()),
                                                Nembra::TimelineRows::KeyRole).toString();
    const auto bubbleTop = [&] {
        QQuickItem* bubble = w.find(QStringLiteral("bubble:") + last);
        return bubble ? w.bounds(bubble).top() : -1;
    };
    // Over the room list beside the conversation.
    const QRectF view = w.bounds(w.find(QStringLiteral("timelineView")));
    const QPoint outside(int(view.left() - 40), int(view.center().y()));
    const auto pointAtTheBubble = [&] {
        QQuickItem* bubble = w.find(QStringLiteral("bubble:") + last);
        const QRectF seen = w.bounds(bubble).intersected(w.bounds(list));
        const QPoint at(int(seen.center().x()), int(seen.top() + 8));
        QTest::mouseMove(w.window(), at);
        QCoreApplication::processEvents();
        return at;
    };

    // A click into the editor: the editor stays under the pointer, and grows as the user types.
    const QRectF clicked = w.bounds(editor);
    w.click(editor);
    ASSERT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    QTest::qWait(100);
    EXPECT_EQ(w.bounds(editor), clicked);
    type(QStringLiteral("好"));
    ASSERT_TRUE(waitUntil([&] { return area->height() > collapsed + 20; }));
    const double expanded = area->height();
    w.screenshot(QStringLiteral("composer-typing-expanded"));

    // Typing, then a click on the list while the pointer is on the last bubble.
    QTest::qWait(100);
    const QPoint at = pointAtTheBubble();
    const double pointed = bubbleTop();
    QTest::mouseClick(w.window(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return !editor->hasActiveFocus(); }));
    QTest::qWait(100);
    EXPECT_EQ(bubbleTop(), pointed) << "the bubble under the pointer stays as the editor loses the keyboard";
    w.screenshot(QStringLiteral("composer-pointer-on-list-blurred"));
    QTest::mouseMove(w.window(), outside);
    EXPECT_TRUE(waitUntil([&] { return area->height() == collapsed; })) << "the pointer left: the layout follows";

    // The room view hands the keyboard to the editor while the pointer is on the list.
    pointAtTheBubble();
    const double before = bubbleTop();
    timeline->focusDraft();
    ASSERT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    QTest::qWait(100);
    EXPECT_EQ(bubbleTop(), before) << "the bubble under the pointer stays as the editor takes the keyboard";
    QTest::mouseMove(w.window(), outside);
    EXPECT_TRUE(waitUntil([&] { return area->height() == expanded; }));
    w.screenshot(QStringLiteral("composer-pointer-left-focused"));
}

TEST_F(ComposerWindow, ThePanelsStates)
{
    w.resize(1160, 780);
    const auto runs = timeline->runs();
    ASSERT_FALSE(runs.isEmpty());
    const Nembra::Execution run = runs.first().first;

    // Collapsed: one line with its menus, the gauge and the send button.
    type(QString());
    QTest::qWait(100);
    for (const char* name : {"attachMenu", "mentionMenu", "sendButton", "composerEditor"})
        EXPECT_TRUE(Window::shown(w.find(QString::fromLatin1(name)))) << name;
    // An empty queue shows no disclosure at all.
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("queueToggle"))));
    const QQuickItem* area = w.find(QStringLiteral("inputArea"));
    EXPECT_EQ(area->property("radius").toInt(), 20);
    const double collapsed = area->height();
    w.screenshot(QStringLiteral("composer-collapsed"));

    // The queue with two rows, one failed, and an upload at 42 %.
    Draft first;
    first.text = QStringLiteral("等运行结束后再发：整理上线清单");
    Draft second;
    second.text = QStringLiteral("补充迁移说明");
    second.file = Nembra::Attachment{QStringLiteral("迁移说明.pdf"), "p", {}};
    w.workspace().setQueues({{productGroup, {QueuedDraft(first, run), QueuedDraft(second, run, true)}}});
    composer().setQueueOpen(true);
    Nembra::WorkspaceProbe::setUploads(w.workspace(), QHash<QString, std::shared_ptr<Nembra::UploadProgress>>{
        {productGroup, std::make_shared<Nembra::UploadProgress>(Nembra::UploadProgress{
                           1000, 420, QStringLiteral("设计稿.png"), QStringLiteral("PNG · 2.4 MB"), {}})}});
    QTest::qWait(100);
    EXPECT_EQ(w.find(QStringLiteral("queueLabel"))->property("text").toString(), QStringLiteral("排队 · 2"));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("queueFailed1"))));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("queueFailed2"))));
    EXPECT_EQ(w.find(QStringLiteral("uploadPercent"))->property("text").toString(), QStringLiteral("42%"));
    const QQuickItem* progress = w.find(QStringLiteral("uploadProgress"));
    EXPECT_TRUE(Window::shown(progress));
    EXPECT_EQ(QQmlProperty::read(progress, QStringLiteral("Accessible.name"), qmlContext(progress)).toString(),
              QStringLiteral("正在上传附件"));
    w.screenshot(QStringLiteral("composer-queue-upload"));
    Nembra::WorkspaceProbe::setUploads(w.workspace(), QHash<QString, std::shared_ptr<Nembra::UploadProgress>>());
    w.workspace().setQueues({});

    // A reply whose last send was not confirmed, in the focused editor of three lines.
    focusEditor();
    type(QStringLiteral("第一行"));
    w.key(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("第二行"));
    w.key(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("第三行"));
    const NBCore::ChatMessage quoted = w.workspace().feeds().value(productGroup).messages.first();
    w.workspace().editDrafts([&](auto& drafts) {
        drafts[productGroup].quote = quoted;
        drafts[productGroup].setAttempt(Draft::MessageAttempt{});
    });
    QTest::qWait(100);
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("retryNotice"))));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("renewDraft"))));
    EXPECT_TRUE(w.find(QStringLiteral("bannerText"))->property("text").toString().startsWith(QStringLiteral("回复 · ")));
    EXPECT_EQ(area->property("radius").toInt(), 14);
    EXPECT_GT(area->height(), collapsed + 30);
    w.screenshot(QStringLiteral("composer-focused-reply"));

    // "改为新草稿" clears the notice and keeps the text.
    w.click(w.find(QStringLiteral("renewDraft")));
    EXPECT_TRUE(waitUntil([&] { return !Window::shown(w.find(QStringLiteral("retryNotice"))); }));
    EXPECT_EQ(editorText(), QStringLiteral("第一行\n第二行\n第三行"));
}

} // namespace
