#pragma once

#include "FixtureDeployment/DemoDeployment.h"
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/App/NembraApp.h"
#include "Nembra/Timeline/RoomTimeline.h"

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace NBAppTest {

// The process's QGuiApplication with software rendering, offscreen unless QT_QPA_PLATFORM names another platform, made on first use,
// with its own preferences so that tests start from the default address.
void ensureApplication();

// How many QML warnings the process has printed: each also fails the test that was running.
int qmlWarnings();

// Runs the event loop until `done` answers true; false when `timeout` passes first.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// How many requests the server received for the path.
qsizetype requestsTo(const NBFixture::FixtureServer& server, QByteArrayView path);

// The demo deployment on its own fixture server, its sync answering within 300 ms.
struct Demo {
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
};

// The first item at or below `root` that is shown and whose text or accessible name is `label`, as a user
// finds it; nullptr if none.
QQuickItem* findShownIn(QQuickItem* root, const QString& label);

// The window over one temporary workspace, at a given size, with its output collected.
class Window {
public:
    explicit Window(QStringList arguments = {QStringLiteral("nembra")});
    ~Window();

    Nembra::NembraApp& app() { return *m_app; }
    Nembra::Workspace& workspace() { return m_app->workspace(); }
    QQuickWindow* window() const { return m_window; }
    void resize(int width, int height);
    // The first item with that object name, or nullptr.
    QQuickItem* find(const QString& objectName) const;
    // The first item shown whose text or accessible name is `label`, as a user finds it; nullptr if none.
    QQuickItem* findShown(const QString& label) const;
    // The first shown item with that object name (a view and a popup may each hold one); nullptr if none.
    QQuickItem* findShownNamed(const QString& objectName) const;
    // The accessible name the view gives the item, or an empty string.
    static QString accessibleName(QQuickItem* item);
    // The item's rectangle in window coordinates.
    QRectF bounds(const QQuickItem* item) const;
    // Whether the item and all its ancestors are visible.
    static bool shown(const QQuickItem* item);
    // Waits until the window has prepared and shown a frame: layouts place their items only then.
    void nextFrame();
    void click(const QQuickItem* item);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Renders the window and writes it as a PNG beside the test executable; returns the path.
    QString screenshot(const QString& name);
    // Whatever the application wrote to its report stream.
    QByteArray output() const;

    // Signs in to `server`'s demo account through the workspace and waits for the first sync.
    void signIn(const NBFixture::FixtureServer& server);
    // Opens the room and waits until its view shows it loaded and `ready` holds for it; nullptr (and a
    // failed expectation) when it does not.
    Nembra::RoomTimeline* openRoom(const QString& room, const std::function<bool(Nembra::RoomTimeline&)>& ready = {});

private:
    FILE* m_output;
    std::unique_ptr<Nembra::NembraApp> m_app;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

} // namespace NBAppTest
