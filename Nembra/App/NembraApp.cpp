/*
 * Ties the workspace to the window, the command line and standard input. The constructor applies
 * the options and subscribes to workspace signals; load() then builds the QML window, and
 * contentShown() opens the gate for connecting and for reading standard input. From there on
 * keyMaybeChanged() compares the workspace's connection key with the last one seen and swaps the
 * connection token when they differ. prepareApplication() stands apart: it is static and sets up
 * graphics, style and font before a window exists.
 */
#include "Nembra/App/NembraApp.h"

#include "Nembra/App/HiddenTeardown.h"
#include "Nembra/App/IconProvider.h"
#include "Nembra/App/LoginForm.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/App/WindowFocus.h"
#include "Nembra/ChatWebPreview/ChatWebPreview.h"
#include "Nembra/Library/DesktopCopies.h"
#include "Nembra/NembraViewModules.h"
#include "Nembra/Timeline/Views/SystemDesktop.h"
#include "Nembra/Voice/Views/QtAudioInput.h"
#include "Nembra/Workspace/Workspace.h"

#include "NBCore/LocalServerTrust/LocalServerTrust.h"
#include "NBCore/SquadCatalog/SquadSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTranslator>
#include <QUrl>

#include <unistd.h>

#include <iostream>
#include <string>

// Declared outside the namespace because the function that Qt generates for the QML module is a
// global one.
void qml_register_types_Nembra_App();

namespace Nembra {

namespace {

// One line of standard input without its line ending; none at the end of input before any character.
std::optional<std::string> readLine()
{
    std::string line;
    // A blank line still yields an empty string, so callers can tell an empty password from the
    // end of input.
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// A GPU the kernel offers: a DRM node, or the device of the proprietary NVIDIA driver without one.
bool hasGraphicsDevice()
{
    // Device nodes are not regular files; QDir lists them only under the System filter.
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System)
                .isEmpty() ||
           QFileInfo::exists(QStringLiteral("/dev/nvidiactl"));
}

} // namespace

// The initialisers depend on the order of the members: `arguments` has been moved from by the time
// the workspace is made, so the option is looked up in m_arguments, and the two models need the
// finished workspace.
NembraApp::NembraApp(QStringList arguments, std::unique_ptr<Workspace> workspace, FILE* output, QObject* parent)
    : QObject(parent),
      m_arguments(std::move(arguments)),
      m_workspace(workspace ? std::move(workspace) : std::make_unique<Workspace>(!wantsStandardInput(m_arguments))),
      m_output(output),
      m_root(new RootModel(m_workspace.get(), this)),
      m_login(new LoginForm(m_workspace.get(), this))
{
    if (const std::optional<QByteArray> service = paperService(m_arguments))
        ChatWebPreview::setPaperService(*service);
    SquadCatalogue catalogue = squadCatalogue(m_arguments);
    // Printed before the move below hands the text to the catalogue. A refused address or root is
    // only reported; the program starts all the same.
    if (catalogue.refusal)
        std::cerr << catalogue.refusal->toStdString() << std::endl;
    if (const std::optional<QString> trust = trustLocalRoot(m_arguments))
        std::cerr << trust->toStdString() << std::endl;
    m_root->catalogue()->start(std::move(catalogue.base), std::move(catalogue.refusal));
    // Read markers move only while the user looks at one of these windows.
    m_workspace->setFocusState(std::make_shared<WindowFocus>());
    AudioInput::useMaker([] { return std::make_shared<QtAudioInput>(); });
    SystemDesktop::installUnlessOther();
    DesktopCopies::sweep();
    // These signals may fire without a new key; keyMaybeChanged() compares and ignores such calls.
    for (auto signal : {&Workspace::signedSessionChanged, &Workspace::cacheEpochChanged, &Workspace::syncRetryChanged})
        connect(m_workspace.get(), signal, this, &NembraApp::keyMaybeChanged);
    connect(m_workspace.get(), &Workspace::matrixConnected, this, [this](int joinedRooms) {
        const QByteArray line = "Matrix connected: " + QByteArray::number(joinedRooms) + " joined rooms\n";
        write(line.constData());
    });
}

NembraApp::~NembraApp()
{
    // The running connection checks its token after every wait and stops.
    if (m_connection)
        m_connection->cancel();
}

bool NembraApp::wantsStandardInput(const QStringList& arguments)
{
    return arguments.contains(QLatin1String(stdinOption));
}

// The first argument that passes every test wins, and those that fail are skipped without a
// message. The result is the text as given, not QUrl's rewriting of it. A path of "/works/"
// passes, "/works" does not.
std::optional<QByteArray> NembraApp::paperService(const QStringList& arguments)
{
    const QLatin1String option(paperServiceOption);
    for (const QString& argument : arguments) {
        if (!argument.startsWith(option))
            continue;
        const QByteArray base = argument.mid(option.size()).toUtf8();
        const QUrl url = QUrl::fromEncoded(base, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty() &&
            url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() && base.endsWith('/'))
            return base;
    }
    return std::nullopt;
}

NembraApp::SquadCatalogue NembraApp::squadCatalogue(const QStringList& arguments)
{
    const QLatin1String option(squadCatalogueOption);
    QString address = QSettings().value(QLatin1String(squadCatalogueKey)).toString();
    // The last occurrence wins over earlier ones and over the preference. An option with nothing
    // after the "=" therefore switches a stored catalogue off for this run.
    for (const QString& argument : arguments) {
        if (argument.startsWith(option))
            address = argument.mid(option.size());
    }
    if (address.isEmpty())
        return {};
    // A refusal comes with an empty base, so the rejected address is not passed on.
    if (std::optional<QString> refusal = NBCore::SquadSettings::refusal(address))
        return {QString(), std::move(refusal)};
    return {address, std::nullopt};
}

// The option may be repeated, and each origin is handled in turn. The first failure ends the loop:
// roots accepted before it stay in force, later arguments are not read.
std::optional<QString> NembraApp::trustLocalRoot(const QStringList& arguments)
{
    const QLatin1String option(localRootOption);
    for (const QString& argument : arguments) {
        if (!argument.startsWith(option))
            continue;
        const QStringList parts = argument.mid(option.size()).split(u',');
        const QUrl origin(parts.value(0), QUrl::StrictMode);
        static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-F]{64}")));
        // port() is -1 when the address names none, so the port must be written out, even 443. A
        // trailing slash makes the path "/" and fails too.
        const bool local = origin.isValid() && origin.scheme() == u"https" && origin.port() > 0
            && NBCore::LocalServerTrust::localHost(origin.host()) && origin.path().isEmpty() && origin.userInfo().isEmpty();
        // The size is tested first, which keeps parts[1] in range when the comma is absent.
        if (parts.size() != 2 || !local || !hex.match(parts[1]).hasMatch())
            return QStringLiteral("无法信任本地根证书：须写作“https://本地地址:端口,指纹”，指纹为 64 位大写十六进制。");
        const QString address = origin.toString();
        // A demo makes a new root at every start, so the named root holds for this run alone; a root the
        // user confirmed before is never replaced from here.
        if (!NBCore::LocalServerTrust::pinForThisRun(address, parts[1]))
            return QStringLiteral("%1 已信任另一个根证书，未改动；根证书确已更换时，请在登录时核对指纹后确认。").arg(address);
    }
    return std::nullopt;
}

QStringList NembraApp::sectionTitles() const
{
    QStringList titles;
    // Same order as allCases(), because switchSection() takes a position in this list as its
    // index.
    for (SectionID section : Sections::allCases())
        titles.append(Sections::rawValue(section));
    return titles;
}

QQuickWindow* NembraApp::load(QQmlApplicationEngine& engine)
{
    // The module lives in a static library: its registration object is only linked when referenced.
    qml_register_types_Nembra_App();
    registerViewModules();
    // The engine takes ownership of the provider, so it is not deleted here.
    engine.addImageProvider(QLatin1String(IconProvider::providerName), new IconProvider);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Must come before load(): initial properties are applied while the root object is being
    // created, so its first bindings can already use `app`.
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(this)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/App/Main.qml")));
    // No root object means that the QML failed to load; the cast below likewise gives null for a
    // root that is not a window.
    if (engine.rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

bool NembraApp::prefersSoftwareRendering(bool graphicsDevice, const QProcessEnvironment& environment)
{
    // A variable set to an empty string counts as no choice.
    for (const char* choice : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (!environment.value(QLatin1String(choice)).isEmpty())
            return false;
    return !graphicsDevice;
}

void NembraApp::prepareApplication()
{
    // The graphics API has to be chosen before the first window, and the style before any QML that
    // imports the controls.
    if (prefersSoftwareRendering(hasGraphicsDevice(), QProcessEnvironment::systemEnvironment()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    HiddenTeardown::install();
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("sans-serif")});
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
    // Qt's own texts (its controls' menus and buttons) in the interface's language.
    for (const char* catalog : {"qtbase", "qtdeclarative"}) {
        // An installed translator must outlive its use, so the application is its parent; one
        // whose catalogue does not load is deleted at once.
        auto* translator = new QTranslator(QGuiApplication::instance());
        if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QString::fromLatin1(catalog), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QGuiApplication::installTranslator(translator);
        else
            delete translator;
    }
}

void NembraApp::contentShown(QQuickWindow* window)
{
    // Later calls do nothing, so standard input is read at most once.
    if (m_shown)
        return;
    // Set first, because keyMaybeChanged() returns early while it is false.
    m_shown = true;
    if (window)
        window->requestActivate();
    keyMaybeChanged();
    readStandardInput();
}

void NembraApp::keyMaybeChanged()
{
    if (!m_shown)
        return;
    const std::optional<ConnectionKey> key = m_workspace->connectionKey();
    if (m_key == key)
        return;
    // Recorded even when empty: after signing out, the same key counts as new again and gets a
    // fresh connection.
    m_key = key;
    // cancel() is what tells the running connection to stop; reset() merely drops this object's
    // reference to the token.
    if (m_connection)
        m_connection->cancel();
    m_connection.reset();
    const auto account = m_workspace->session();
    if (!key || !account)
        return;
    m_connection = std::make_shared<ConnectionToken>(*key);
    m_workspace->connect(*account, m_connection);
}

void NembraApp::readStandardInput()
{
    // An existing session needs no sign-in, and on a terminal the read would wait for someone to
    // type.
    if (!wantsStandardInput(m_arguments) || m_workspace->session() || isatty(STDIN_FILENO))
        return;
    // Reading waits for whole lines; a thread of its own keeps the window drawing meanwhile.
    QPointer<NembraApp> self(this);
    QThread* reader = QThread::create([self] {
        const auto user = readLine();
        if (!user)
            return;
        const auto password = readLine();
        if (!password)
            return;
        // Runs the sign-in on the application's thread. The reader thread only carries `self`
        // along; it is tested where the object lives, so it cannot be deleted between the test and
        // the call.
        QMetaObject::invokeMethod(
            qApp, [self, user = QString::fromStdString(*user), password = QString::fromStdString(*password)] {
                if (self)
                    self->signInWith(user, password);
            });
    });
    // The thread object has no parent and deletes itself once its function has returned.
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    reader->start();
}

void NembraApp::signInWith(QString user, QString password)
{
    QPointer<NembraApp> self(this);
    // Everything the coroutine needs is a parameter, copied into its frame. Captures would belong
    // to this temporary lambda, which is gone at the end of the statement, while the coroutine may
    // still be waiting.
    [](QPointer<NembraApp> self, QString user, QString password) -> QCoro::Task<> {
        const QString address = localAddress();
        QCoro::Task<> signingIn = self->m_workspace->login(address, address, user, password);
        co_await std::move(signingIn);
        // Success is read from the workspace having a session afterwards, as the awaited task
        // returns no value.
        if (self)
            self->write(self->m_workspace->session() ? "Local sign-in succeeded\n" : "Local sign-in failed\n");
    }(self, std::move(user), std::move(password));
}

void NembraApp::write(const char* line)
{
    std::fputs(line, m_output);
    // Standard output into a pipe is block-buffered; without the flush a waiting reader would not
    // see the line yet.
    std::fflush(m_output);
}

void NembraApp::switchSection(int index)
{
    // An index outside the list is ignored.
    if (index >= 0 && index < Sections::allCases().size())
        m_workspace->switchSection(Sections::allCases()[index]);
}

void NembraApp::refresh()
{
    if (const auto account = m_workspace->session())
        m_workspace->refresh(*account);
}

} // namespace Nembra
