// The demo deployment met as a new user meets it, in the real window: a pasted picture is sent, shows in
// the chat and opens in the preview, the seeded file opens too, a stopped run ends, and older history
// pages in from the server; and its sample files are what their names say.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/DemoSeed.h"
#include "Nembra/Library/FilePreview.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfDocument>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace NBAppTest;
using Nembra::RoomTimeline;
using Nembra::TimelineRows;

namespace {

const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString growthGroup = QStringLiteral("!growth-group:nembra.local");
// The chat picture's status once its thumbnail is shown.
constexpr int pictureShown = 1;

QQuickItem* child(QQuickItem* parent, const QString& name)
{
    for (QQuickItem* item : parent->findChildren<QQuickItem*>())
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// The key of the row whose role holds `value`; empty if none.
QString keyOf(const TimelineRows& rows, int role, const QString& value)
{
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QVariant held = rows.data(rows.index(i), role);
        if ((role == TimelineRows::FileRole ? held.toMap().value(QStringLiteral("name")) : held).toString() == value)
            return rows.data(rows.index(i), TimelineRows::KeyRole).toString();
    }
    return {};
}

// Turns the mouse wheel over the middle of the open room's messages, up when `notches` is positive.
void wheel(Window& w, int notches)
{
    const QPointF at(w.window()->width() * 0.65, w.window()->height() * 0.5);
    QWheelEvent turn(at, w.window()->mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.window(), &turn);
    w.nextFrame();
}

// The item `find` gives, scrolled into the window with the mouse wheel; nullptr when it does not come.
QQuickItem* scrolledTo(Window& w, const std::function<QQuickItem*()>& find, int notches)
{
    QQuickItem* found = nullptr;
    const bool inView = waitUntil([&] {
        found = find();
        // Between the room's header and its composer.
        const QRectF messages(0, 100, w.window()->width(), w.window()->height() - 150);
        if (found && Window::shown(found) && messages.contains(w.bounds(found).center()))
            return true;
        wheel(w, notches);
        return false;
    });
    return inView ? found : nullptr;
}

// The body the server answers a plain GET of `path` with; empty when it does not answer in time.
QByteArray served(const NBFixture::FixtureServer& server, const QByteArray& path)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(server.origin() + QString::fromLatin1(path)))));
    if (!waitUntil([&] { return reply->isFinished(); }))
        return {};
    return reply->readAll();
}

// The preview the sheet shows once its read has ended, without a failure.
Nembra::FilePreview* shownPreview(Window& w)
{
    Nembra::FilePreview* preview = nullptr;
    const bool read = waitUntil([&] {
        QQuickItem* host = w.find(QStringLiteral("previewHost"));
        preview = host ? host->property("preview").value<Nembra::FilePreview*>() : nullptr;
        return preview && !preview->loading() && Window::shown(w.find(QStringLiteral("previewSheet")));
    });
    if (read && !preview->failure().isEmpty())
        ADD_FAILURE() << preview->failure().toStdString();
    return read && preview->failure().isEmpty() ? preview : nullptr;
}

} // namespace

TEST(DemoWindow, APastedPictureIsSentAndPreviewedARunStopsAndOlderHistoryPagesIn)
{
    Demo demo;
    Window w;
    w.resize(1160, 780);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup, [](RoomTimeline& t) { return t.composer() != nullptr; });
    ASSERT_TRUE(timeline);
    const TimelineRows& rows = *timeline->rows();

    // Pasted into the composer, the picture becomes the attachment; sent, it is uploaded and its message
    // comes back with the server's content address.
    QQuickItem* editor = w.find(QStringLiteral("composerEditor"));
    ASSERT_TRUE(editor);
    editor->forceActiveFocus();
    QImage picture(480, 300, QImage::Format_RGB32);
    picture.fill(QColor(0x1BA672));
    auto* data = new QMimeData;
    data->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(data);
    w.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("attachmentChip"))); }));
    w.screenshot(QStringLiteral("demo-attached"));
    w.click(w.find(QStringLiteral("sendButton")));
    QString sent;
    ASSERT_TRUE(waitUntil([&] { return !(sent = keyOf(rows, TimelineRows::FileRole, QStringLiteral("图片.png"))).isEmpty(); }));
    EXPECT_EQ(requestsTo(demo.server, "/_matrix/media/v3/upload"), 1);
    EXPECT_FALSE(w.workspace().error().has_value());
    QQuickItem* shown = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The newest message: the list follows it.
        QQuickItem* bubble = w.find(QStringLiteral("bubble:") + sent);
        shown = bubble ? child(bubble, QStringLiteral("chatImagePicture")) : nullptr;
        return shown && shown->property("status").toInt() == pictureShown;
    }));
    w.screenshot(QStringLiteral("demo-sent-picture"));

    // Its preview shows the picture the server keeps.
    w.click(shown);
    ASSERT_TRUE(shownPreview(w));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("imagePercent"))));
    EXPECT_EQ(requestsTo(demo.server, "/_matrix/client/v1/media/download/nembra.local/upload-1"), 1);
    w.screenshot(QStringLiteral("demo-sent-picture-preview"));
    w.click(w.find(QStringLiteral("previewClose")));
    ASSERT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));

    // The seeded plan opens as the PDF of six pages it is.
    const QString plan = keyOf(rows, TimelineRows::FileRole, QStringLiteral("引导页改版方案.pdf"));
    ASSERT_FALSE(plan.isEmpty());
    QQuickItem* planRow = scrolledTo(w, [&]() -> QQuickItem* {
        QQuickItem* bubble = w.find(QStringLiteral("bubble:") + plan);
        return bubble ? child(bubble, QStringLiteral("fileRow")) : nullptr;
    }, 1);
    ASSERT_TRUE(planRow);
    w.click(planRow);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().preview().has_value(); }));
    const bool pdfShown = shownPreview(w);
    w.screenshot(QStringLiteral("demo-seeded-pdf"));
    ASSERT_TRUE(pdfShown);
    EXPECT_TRUE(waitUntil([&] {
        const QQuickItem* label = w.find(QStringLiteral("pdfPageLabel"));
        return label && label->property("text").toString() == QStringLiteral("第 1 / 6 页");
    }));
    w.screenshot(QStringLiteral("demo-seeded-pdf"));
    // Its message announces the size of the file the server serves for it.
    std::optional<NBCore::JSONObject> planInfo;
    const auto productRoom = w.workspace().matrix().rooms.value(productGroup);
    for (const NBCore::MatrixEvent& event : productRoom.events())
        if (event.content().string(u"body") == QStringLiteral("引导页改版方案.pdf"))
            planInfo = event.content().object(u"info");
    ASSERT_TRUE(planInfo);
    const QByteArray planBytes = served(demo.server, "/_matrix/media/v3/download/nembra.local/onboarding-plan");
    EXPECT_TRUE(planBytes.startsWith("%PDF"));
    EXPECT_EQ(planInfo->number(u"size"), double(planBytes.size()));
    w.click(w.find(QStringLiteral("previewClose")));
    ASSERT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));

    // The run of the coding agent stops: the agent acknowledges it and the run's row says so.
    QQuickItem* stop = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(w.find(QStringLiteral("timelineList")), "positionViewAtEnd");
        w.nextFrame();
        QQuickItem* runRow = w.find(QStringLiteral("runRow"));
        stop = runRow ? child(runRow, QStringLiteral("stopButton")) : nullptr;
        return stop && Window::shown(stop) && QRectF(0, 100, w.window()->width(), w.window()->height() - 150)
                                                   .contains(w.bounds(stop).center());
    }));
    w.screenshot(QStringLiteral("demo-running"));
    ASSERT_FALSE(timeline->runs().isEmpty());
    w.click(stop);
    ASSERT_TRUE(waitUntil([&] { return timeline->runs().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] {
        return rows.data(rows.index(rows.rowCount() - 1), TimelineRows::RunStateRole).toString() == QStringLiteral("已停止");
    }));
    EXPECT_FALSE(w.findShown(QStringLiteral("停止中")));
    EXPECT_FALSE(w.workspace().error().has_value());
    w.screenshot(QStringLiteral("demo-stopped"));

    // The group's older messages come from the server as the reader reaches the top.
    RoomTimeline* growth = w.openRoom(growthGroup);
    ASSERT_TRUE(growth);
    const QJsonArray history = NBFixture::DemoSeed::seededHistory(QDateTime::currentMSecsSinceEpoch())[growthGroup];
    const QString newestOlder = history.last()["content"]["body"].toString();
    ASSERT_TRUE(keyOf(*growth->rows(), TimelineRows::TextRole, newestOlder).isEmpty());
    // The room's details, opened from its header, offer the older messages under its files; a page lands
    // in the room.
    const auto labelled = [&](const QString& label) {
        QQuickItem* item = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (item = w.findShown(label)) != nullptr; })) << label.toStdString();
        return item;
    };
    w.click(labelled(QStringLiteral("会话详情")));
    w.click(labelled(QStringLiteral("文件")));
    // Below the files, at the end of their list.
    QQuickItem* files = w.find(QStringLiteral("roomInfoFiles"));
    ASSERT_TRUE(files);
    QQuickItem* older = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(files, "positionViewAtEnd");
        w.nextFrame();
        older = w.find(QStringLiteral("roomInfoOlder"));
        return older && Window::shown(older) && w.bounds(files).contains(w.bounds(older).center());
    }));
    w.screenshot(QStringLiteral("demo-room-files"));
    w.click(older);
    ASSERT_TRUE(waitUntil([&] { return !keyOf(*growth->rows(), TimelineRows::TextRole, newestOlder).isEmpty(); }));
    w.nextFrame();
    w.screenshot(QStringLiteral("demo-older-history"));
}

TEST(DemoSampleFiles, EachIsOfTheKindItsNameSays)
{
    ensureApplication();
    struct Case {
        const char* name;
        // What the bytes are, by their own signature.
        const char* sniffed;
        // A part every such file holds: a zip member, a line of Markdown, a tag.
        QByteArray holds;
    };
    const Case cases[] = {
        {"截图.png", "image/png", {}},
        {"现场.JPG", "image/jpeg", {}},
        {"交互稿.pdf", "application/pdf", {}},
        {"需求.docx", nullptr, "word/document.xml"},
        {"漏斗.xlsx", nullptr, "xl/workbook.xml"},
        {"路线图.pptx", nullptr, "ppt/presentation.xml"},
        {"交付说明.md", nullptr, "| --- |"},
        {"落地页.html", "text/html", "<h1>"},
        {"数据.csv", nullptr, "日期,渠道"},
    };
    const QMimeDatabase types;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NBFixture::SampleFile file = NBFixture::sampleFile(QString::fromUtf8(c.name));
        if (c.sniffed) {
            EXPECT_EQ(types.mimeTypeForData(file.bytes).name(), QString::fromLatin1(c.sniffed));
        }
        EXPECT_TRUE(file.bytes.contains(c.holds));
        if (QByteArrayView(c.sniffed).startsWith("image/")) {
            EXPECT_FALSE(QImage::fromData(file.bytes).isNull());
        }
    }
    // The PDF: several pages of Chinese text.
    QBuffer pdf;
    pdf.setData(NBFixture::sampleFile(u"交互稿.pdf").bytes);
    pdf.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&pdf);
    ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
    EXPECT_GE(document.pageCount(), 2);
    EXPECT_TRUE(document.getAllText(1).text().contains(QStringLiteral("年度总结"))) << document.getAllText(1).text().toStdString();
}
