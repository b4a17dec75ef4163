/*
 * Works the application's own file panel by key and mouse inside a temporary home, and checks
 * where it opens, what it accepts and what ends up on disk. Tests reach it from the composer's
 * attachment menu or from the download button of a preview too large to show. The folder last
 * chosen is kept in the settings for each purpose, so the steps within a test build on each other.
 * The temporary home clears those entries when it is made and when it goes, which keeps tests
 * apart.
 */
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoSeed.h"
#include "tests/Support/ItemTree.h"
#include "Nembra/Library/FilePreview.h"
#include "Nembra/Library/StartFolders.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::WorkFile;
using NBFixture::Reply;

namespace {

const QString owner = QStringLiteral("林晓");
const QString productGroup = QStringLiteral("!product-group:nembra.local");

// A home of its own, with its pictures and downloads named in the desktop's folder list, set before
// the window starts so that every standard folder the application asks for lies inside it.
class TemporaryHome {
public:
    TemporaryHome()
    {
        // The old values are taken before either variable is changed; a null one records that the
        // variable was not set.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            m_saved.append({name, qgetenv(name)});
        EXPECT_TRUE(QDir().mkpath(pictures()));
        EXPECT_TRUE(QDir().mkpath(downloads()));
        EXPECT_TRUE(QDir().mkpath(path(QStringLiteral(".config"))));
        QFile dirs(path(QStringLiteral(".config/user-dirs.dirs")));
        EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
        // The $HOME is written out as it stands and is filled in by whoever reads the file, so the
        // HOME variable set below has to name the same folder.
        dirs.write("XDG_PICTURES_DIR=\"$HOME/图片\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
        dirs.close();
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral(".config")).toUtf8());
        forget();
    }
    ~TemporaryHome()
    {
        forget();
        for (const auto& [name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // What earlier runs of the tests chose is no start folder of this one, nor this one's of later ones.
    static void forget()
    {
        // The three purposes have an entry each, so a panel added with a purpose of its own needs
        // its entry cleared here too.
        for (const char* purpose : {Nembra::StartFolders::photos, Nembra::StartFolders::download, Nembra::StartFolders::attachment})
            QSettings().remove(Nembra::StartFolders::key(QLatin1String(purpose)));
    }
    QString path(const QString& relative = {}) const { return relative.isEmpty() ? m_home.path() : m_home.filePath(relative); }
    QString pictures() const { return path(QStringLiteral("图片")); }
    QString downloads() const { return path(QStringLiteral("下载")); }

private:
    QTemporaryDir m_home;
    QList<std::pair<const char*, QByteArray>> m_saved;
};

void picture(const QString& path)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The ASSERT returns from this helper alone; the test goes on without the picture and fails
    // where it is needed.
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

void write(const QString& path, qint64 size, const QDateTime& modified = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, 'x'));
    // Written out first, or the close would give the file a later time.
    file.flush();
    // Without a date given the file keeps the time at which it was written.
    if (modified.isValid()) {
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing file reads as empty, so a test can wait on the content before the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FilePanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        w.signIn(server);
    }

    // The item of the shown panel with this object name.
    QQuickItem* part(const QString& name)
    {
        QQuickItem* found = nullptr;
        // A part that does not appear is reported by name and comes back as null. Callers that
        // read a property from it at once rely on its being there.
        EXPECT_TRUE(waitUntil([&] { return (found = w.findShownNamed(name)) != nullptr; })) << name.toStdString();
        return found;
    }
    bool panelShown() { return w.findShownNamed(QStringLiteral("filePanelName")) != nullptr; }
    QString folderShown() { return part(QStringLiteral("filePanelFolder"))->property("text").toString(); }
    QString error()
    {
        // Empty text stands for no message shown, which lets a test wait for the refusal by
        // waiting for any text.
        QQuickItem* shown = w.findShownNamed(QStringLiteral("filePanelError"));
        return shown ? shown->property("text").toString() : QString();
    }
    // Types into the focused field, each character as the keyboard gives it.
    void type(const QString& text)
    {
        // The letter travels as the event's text with no key code, since Chinese characters have
        // none. The same path serves the slashes and the tilde.
        for (const QChar letter : text)
            QTest::sendKeyEvent(QTest::KeyAction::Click, w.window(), Qt::Key_unknown, QString(letter), Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    // Empties the name field as a user does: everything selected, then deleted.
    void clearName()
    {
        QQuickItem* name = part(QStringLiteral("filePanelName"));
        // A click is needed only when the focus is elsewhere. The check at the end makes sure that
        // the text typed next stands alone and is not added to the proposed name.
        if (!name->hasActiveFocus())
            w.click(name);
        w.key(Qt::Key_A, Qt::ControlModifier);
        w.key(Qt::Key_Backspace);
        EXPECT_EQ(name->property("text").toString(), QString());
    }

    // Opens a chat and the composer's attachment menu entry `entry`.
    Nembra::ComposerModel* attachFrom(const QString& entry)
    {
        w.workspace().openRoom(productGroup);
        Nembra::RoomTimeline* timeline = nullptr;
        // This helper returns a value, so it cannot use ASSERT; it records the failure and checks
        // the pointer by hand below.
        EXPECT_TRUE(waitUntil([&] {
            timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
            // The timeline of the room shown before may still be there for a moment, hence the
            // comparison of the room and not just of the pointer.
            return timeline && timeline->roomID() == productGroup && timeline->composer() && w.find(QStringLiteral("attachMenu"));
        }));
        if (!timeline)
            return nullptr;
        w.click(w.find(QStringLiteral("attachMenu")));
        QQuickItem* item = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (item = w.findShown(entry)) && item->height() > 0; })) << entry.toStdString();
        if (item)
            w.click(item);
        EXPECT_TRUE(waitUntil([&] { return panelShown(); }));
        return timeline->composer();
    }

    // Opens the preview of a personal file too large to read and starts its download, whose reply
    // holds `bytes`.
    void downloadFrom(const QString& name, const QByteArray& bytes)
    {
        server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/" + name.toUtf8(), Reply::text(200, bytes));
        // The size is what the record claims, not what the server sends: a reply of a few bytes is
        // enough, and no large file has to be made.
        w.workspace().setPreview(WorkFile{.source = WorkFile::Personal{owner}, .path = name, .size = WorkFile::previewLimit + 1});
        QQuickItem* download = nullptr;
        // The button is looked up on every try, and must be enabled as well as shown before it is
        // clicked.
        ASSERT_TRUE(waitUntil([&] { return (download = w.findShownNamed(QStringLiteral("previewDownload"))) && download->isEnabled(); }));
        w.click(download);
        ASSERT_TRUE(waitUntil([&] { return panelShown(); }));
    }
    bool noticeSays(const QString& text)
    {
        return waitUntil([&] {
            // The word of a finished download can stand in the preview or in the separate notice,
            // and either one counts.
            const QQuickItem* notice = w.findShownNamed(QStringLiteral("previewSaved"));
            const QQuickItem* later = w.findShownNamed(QStringLiteral("downloadNoticeText"));
            return (notice && notice->property("text").toString().contains(text)) || (later && later->property("text").toString().contains(text));
        });
    }

    // Declared first, so the environment is in place before the window is built and is put back
    // after the window has gone.
    TemporaryHome home;
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;
};

TEST_F(FilePanelWindow, EachPanelStartsInItsOwnFolderAndThenWhereTheUserLastChoseFrom)
{
    QDir(home.path()).mkpath(QStringLiteral("相册/夏天"));
    picture(home.path(QStringLiteral("相册/夏天/海边.png")));
    write(home.path(QStringLiteral("笔记.txt")), 40);
    struct Case {
        QString entry;
        QString first;
    };
    const Case cases[] = {{QStringLiteral("照片图库"), QStringLiteral("~/图片")}, {QStringLiteral("本机文件或图片"), QStringLiteral("~")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        attachFrom(c.entry);
        EXPECT_EQ(folderShown(), c.first);
        // Leaving by Escape must not count as a choice. The file panel is opened again further
        // down and still starts in the home folder.
        w.key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
    }

    // A photo chosen from another folder: the photo library starts there next time, the other panel
    // keeps its own folder.
    Nembra::ComposerModel* composer = attachFrom(QStringLiteral("照片图库"));
    ASSERT_TRUE(composer);
    clearName();
    type(QStringLiteral("~/相册/夏天/海边.png"));
    w.key(Qt::Key_Return);
    // The chip shows the photo attached, under the name a photo goes by.
    ASSERT_TRUE(waitUntil([&] { return composer->chipName() == QStringLiteral("图片.png"); })) << composer->chipName().toStdString();
    EXPECT_FALSE(panelShown());
    // The settings hold the full path of the folder, while the panel shows the same folder
    // shortened with a tilde.
    EXPECT_EQ(QSettings().value(Nembra::StartFolders::key(QLatin1String(Nembra::StartFolders::photos))).toString(),
              home.path(QStringLiteral("相册/夏天")));
    composer->removeAttachment();
    attachFrom(QStringLiteral("照片图库"));
    EXPECT_EQ(folderShown(), QStringLiteral("~/相册/夏天"));
    w.screenshot(QStringLiteral("file-panel-photos"));
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
    attachFrom(QStringLiteral("本机文件或图片"));
    EXPECT_EQ(folderShown(), QStringLiteral("~"));
    w.key(Qt::Key_Escape);

    // The download starts in the downloads folder, which is empty: the proposed name saves at once.
    ASSERT_TRUE(QDir(home.downloads()).isEmpty());
    downloadFrom(QStringLiteral("方案.zip"), "zip bytes");
    EXPECT_EQ(folderShown(), QStringLiteral("~/下载"));
    QQuickItem* name = part(QStringLiteral("filePanelName"));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("方案.zip"));
    EXPECT_TRUE(name->hasActiveFocus());
    EXPECT_TRUE(part(QStringLiteral("filePanelAccept"))->isEnabled());
    w.screenshot(QStringLiteral("file-panel-save-empty-folder"));
    w.key(Qt::Key_Return);
    // The notice comes when the download is done, so the file can be read right after it without
    // another wait.
    ASSERT_TRUE(noticeSays(QStringLiteral("方案.zip")));
    EXPECT_EQ(contents(QDir(home.downloads()).filePath(QStringLiteral("方案.zip"))), "zip bytes");
}

TEST_F(FilePanelWindow, ANameTypedAsAFullPathIsSavedThereOrRefusedInChinese)
{
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("文档/季度")));
    QTemporaryDir elsewhere;
    struct Case {
        QString typed;
        // Where the file lands, or empty when the panel refuses with `error`.
        QString landed;
        QString error;
    };
    // The order matters: the last case is resolved against the folder that the fourth one saved
    // into. A refused name must leave the remembered folder as it was.
    const Case cases[] = {
        {QStringLiteral("/没有这个文件夹/报告.zip"), {}, QStringLiteral("文件夹“/没有这个文件夹”不存在。")},
        {QStringLiteral("~/文档/缺少/报告.zip"), {}, QStringLiteral("文件夹“%1”不存在。").arg(home.path(QStringLiteral("文档/缺少")))},
        {QStringLiteral("~/文档/季度/报告.zip"), home.path(QStringLiteral("文档/季度/报告.zip")), {}},
        {elsewhere.filePath(QStringLiteral("改名.zip")), elsewhere.filePath(QStringLiteral("改名.zip")), {}},
        // A name with a folder in it is taken in the panel's folder, which is the last one saved into.
        {QStringLiteral("子/报告.zip"), {}, QStringLiteral("文件夹“%1”不存在。").arg(elsewhere.filePath(QStringLiteral("子")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        downloadFrom(QStringLiteral("报告.zip"), "report");
        clearName();
        type(c.typed);
        w.key(Qt::Key_Return);
        if (c.landed.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !error().isEmpty(); }));
            // The message names the folder with the tilde filled in, and names the folder alone,
            // without the file.
            EXPECT_EQ(error(), c.error);
            // A refusal keeps the panel open so that the name can be corrected, and the test has
            // to cancel it itself.
            EXPECT_TRUE(panelShown());
            w.screenshot(QStringLiteral("file-panel-missing-folder"));
            w.click(part(QStringLiteral("filePanelCancel")));
            ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return contents(c.landed) == "report"; }));
            EXPECT_FALSE(panelShown());
        }
        w.workspace().setPreview(std::nullopt);
        // The old button has to be gone before the next round, or downloadFrom() could find it and
        // start the previous download.
        ASSERT_TRUE(waitUntil([&] { return !w.findShownNamed(QStringLiteral("previewDownload")); }));
    }

    // A folder typed in is entered, and the proposed name comes back for saving there.
    downloadFrom(QStringLiteral("报告.zip"), "report");
    clearName();
    type(QStringLiteral("~/文档"));
    w.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return folderShown() == QStringLiteral("~/文档"); })) << folderShown().toStdString();
    EXPECT_EQ(part(QStringLiteral("filePanelName"))->property("text").toString(), QStringLiteral("报告.zip"));
    w.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return contents(home.path(QStringLiteral("文档/报告.zip"))) == "report"; }));
}

TEST_F(FilePanelWindow, DatesAndSizesAreWrittenInChineseAsTheFileSystemHoldsThem)
{
    const QDateTime modified(QDate(2026, 12, 28), QTime(14, 5), Qt::UTC);
    struct Case {
        QString name;
        qint64 size;
        QString shown;
    };
    // Units go by thousands: 1234 bytes are 1.234 kB and shown as 1.2, and 1,500,000 are 1.5 MB.
    // Below a thousand the count is given in whole bytes, zero included.
    const Case cases[] = {
        {QStringLiteral("说明.txt"), 283, QStringLiteral("283 字节")},
        {QStringLiteral("图表.png"), 1234, QStringLiteral("1.2 kB")},
        {QStringLiteral("录像.mp4"), 1'500'000, QStringLiteral("1.5 MB")},
        {QStringLiteral("空.md"), 0, QStringLiteral("0 字节")},
    };
    for (const Case& c : cases)
        write(QDir(home.downloads()).filePath(c.name), c.size, modified);
    ASSERT_TRUE(QDir(home.downloads()).mkdir(QStringLiteral("归档")));
    downloadFrom(QStringLiteral("新文件.bin"), "new");
    // Finds the rows anew on each call, keyed by the name they show, because the list may still be
    // creating its items while the test waits.
    const auto rows = [&] {
        QMap<QString, QQuickItem*> found;
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(part(QStringLiteral("filePanelEntries"))))
            if (item->objectName() == u"filePanelEntryName" && Window::shown(item))
                found.insert(item->property("text").toString(), item->parentItem());
        return found;
    };
    // Four files and one folder.
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 5; })) << rows().size();
    // Looks at the row's direct children alone. An absent column and an empty one both give empty
    // text, which is what the folder's size is compared with.
    const auto column = [](QQuickItem* row, const char* name) {
        for (QQuickItem* item : row->childItems())
            if (item->objectName() == QLatin1String(name))
                return item->property("text").toString();
        return QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QFileInfo info(QDir(home.downloads()).filePath(c.name));
        ASSERT_EQ(info.size(), c.size);
        // The expected date is read back from the file and turned to local time, so it holds in
        // any time zone. At UTC+8 the 14:05 set above becomes "2026年12月28日 22:05". Hours and
        // minutes are padded to two digits, month and day are not.
        const QDateTime local = info.lastModified().toLocalTime();
        QQuickItem* row = rows().value(c.name);
        ASSERT_TRUE(row);
        EXPECT_EQ(column(row, "filePanelEntrySize"), c.shown);
        EXPECT_EQ(column(row, "filePanelEntryDate"), QStringLiteral("%1年%2月%3日 %4:%5")
                                                          .arg(local.date().year())
                                                          .arg(local.date().month())
                                                          .arg(local.date().day())
                                                          .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
                                                          .arg(local.time().minute(), 2, 10, QLatin1Char('0')));
    }
    // The folder first, with no size.
    QQuickItem* folder = rows().value(QStringLiteral("归档"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(column(folder, "filePanelEntrySize"), QString());
    EXPECT_LT(w.bounds(folder).top(), w.bounds(rows().value(QStringLiteral("说明.txt"))).top());
    w.screenshot(QStringLiteral("file-panel-dates-and-sizes"));
}

TEST_F(FilePanelWindow, TheKeyboardReachesEveryControlAndEscapeGivesTheFocusBack)
{
    write(QDir(home.downloads()).filePath(QStringLiteral("旧版.zip")), 10);
    ASSERT_TRUE(QDir(home.downloads()).mkdir(QStringLiteral("归档")));
    write(QDir(home.downloads()).filePath(QStringLiteral("归档/更旧.zip")), 10);
    downloadFrom(QStringLiteral("新版.zip"), "new");
    const QStringList controls{QStringLiteral("filePanelUp"), QStringLiteral("filePanelHome"), QStringLiteral("filePanelEntries"),
                               QStringLiteral("filePanelName"), QStringLiteral("filePanelCancel"), QStringLiteral("filePanelAccept")};
    // Tab from the name field goes round every control and back, each named for a reader.
    QStringList reached;
    // As many steps as there are controls, so each must be reached exactly once: a control visited
    // twice would leave another one out.
    for (int step = 0; step < controls.size(); ++step) {
        w.key(Qt::Key_Tab);
        QQuickItem* focused = w.window()->activeFocusItem();
        ASSERT_TRUE(focused);
        QQuickItem* control = focused;
        // The focus may sit on an item inside a control, so the search climbs the parents until it
        // meets a name from the list.
        while (control && !controls.contains(control->objectName()))
            control = control->parentItem();
        ASSERT_TRUE(control) << "step " << step << " " << focused->metaObject()->className();
        reached.append(control->objectName());
        EXPECT_FALSE(Window::accessibleName(control).isEmpty()) << control->objectName().toStdString();
    }
    // Both lists are sorted because the test asks that every control is reached, not in which
    // order.
    reached.sort();
    QStringList expected = controls;
    expected.sort();
    EXPECT_EQ(reached, expected);

    // In the list, the arrows move and Return enters a folder; Backspace goes back up.
    part(QStringLiteral("filePanelEntries"))->forceActiveFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(folderShown(), QStringLiteral("~/下载"));
    // The folder is listed before the file, so Return acts on it first and enters it.
    w.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return folderShown() == QStringLiteral("~/下载/归档"); })) << folderShown().toStdString();
    w.key(Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return folderShown() == QStringLiteral("~/下载"); }));
    // Down past the folder to the file: its name fills the name field.
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Down);
    EXPECT_EQ(part(QStringLiteral("filePanelName"))->property("text").toString(), QStringLiteral("旧版.zip"));
    w.screenshot(QStringLiteral("file-panel-keyboard"));

    // Escape closes the panel, nothing is saved, and the focus is back on the button that opened it.
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
    QQuickItem* download = w.findShownNamed(QStringLiteral("previewDownload"));
    ASSERT_TRUE(download);
    ASSERT_TRUE(waitUntil([&] { return download->hasActiveFocus(); }))
        << (w.window()->activeFocusItem() ? w.window()->activeFocusItem()->metaObject()->className() : "none") << " "
        << (w.window()->activeFocusItem() ? w.window()->activeFocusItem()->objectName().toStdString() : "");
    // The name field held the old file's name when Escape was pressed, so a save by mistake would
    // have overwritten that file. The proposed name is checked as well.
    EXPECT_EQ(contents(QDir(home.downloads()).filePath(QStringLiteral("旧版.zip"))), QByteArray(10, 'x'));
    EXPECT_FALSE(QFileInfo::exists(QDir(home.downloads()).filePath(QStringLiteral("新版.zip"))));
}

} // namespace
