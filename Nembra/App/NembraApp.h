#pragma once

#include "Nembra/App/LoginForm.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Workspace/Workspace.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdio>
#include <memory>
#include <optional>

class QQmlApplicationEngine;

namespace Nembra {

// The program: its one workspace, the window over it, the keyed connection, the sign-in from standard
// input, the report of the first sync and the "工作区" menu.
class NembraApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by main")
    Q_PROPERTY(Nembra::RootModel* root READ root CONSTANT)
    Q_PROPERTY(Nembra::LoginForm* login READ login CONSTANT)
    Q_PROPERTY(QString menuTitle READ menuTitle CONSTANT)
    Q_PROPERTY(QStringList sectionTitles READ sectionTitles CONSTANT)
    Q_PROPERTY(QString refreshTitle READ refreshTitle CONSTANT)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString alertTitle READ alertTitle CONSTANT)
    Q_PROPERTY(QString alertButton READ alertButton CONSTANT)

public:
    static constexpr const char* stdinOption = "--login-local-stdin";
    static constexpr const char* paperServiceOption = "--paper-service=";
    static constexpr const char* squadCatalogueOption = "--squad-catalogue=";
    static constexpr const char* localRootOption = "--trust-local-root=";
    // The preference that holds the squad catalogue's base address when the command line gives none.
    static constexpr const char* squadCatalogueKey = "Nembra.squadCatalogueBase";
    static QString localAddress() { return QStringLiteral("http://127.0.0.1:18080"); }

    // `arguments` is the whole command line, the program path included. `output` receives the two kinds
    // of report lines; standard output unless a test gives another stream.
    explicit NembraApp(QStringList arguments, std::unique_ptr<Workspace> workspace = {}, FILE* output = stdout,
                       QObject* parent = nullptr);
    ~NembraApp() override;

    // Whether the command line asks for the standard-input sign-in (and a temporary workspace).
    static bool wantsStandardInput(const QStringList& arguments);
    // The works service that the command line gives the paper card in place of Crossref's: an http or
    // https address ending in "/", as a deployment that serves it offline (the demo) is reached.
    static std::optional<QByteArray> paperService(const QStringList& arguments);
    // The squad catalogue's base address: the command line's, else the preference's; empty for none.
    // An address that is not https with the path "/skills/" is refused with the reason.
    struct SquadCatalogue {
        QString base;
        std::optional<QString> refusal;
    };
    static SquadCatalogue squadCatalogue(const QStringList& arguments);
    // Trusts the local root that the command line names as "origin,fingerprint" for this run, without
    // storing it; the reason when the option is malformed or the origin has another pin in force (which
    // stays), nothing when trusted or not asked for.
    static std::optional<QString> trustLocalRoot(const QStringList& arguments);

    Workspace& workspace() const { return *m_workspace; }
    RootModel* root() const { return m_root; }
    LoginForm* login() const { return m_login; }
    QString menuTitle() const { return QStringLiteral("工作区"); }
    QStringList sectionTitles() const;
    QString refreshTitle() const { return QStringLiteral("刷新"); }
    QString windowTitle() const { return QStringLiteral("Nembra"); }
    QString alertTitle() const { return QStringLiteral("操作未完成"); }
    QString alertButton() const { return QStringLiteral("知道了"); }

    // The style, font and renderer of every window; before the first window is made.
    static void prepareApplication();
    // Whether windows draw with Qt Quick's own software renderer. Without a graphics device OpenGL is a
    // software rasteriser too, one that takes hundreds of milliseconds to load before the first frame;
    // a renderer chosen in the environment is kept.
    static bool prefersSoftwareRendering(bool graphicsDevice, const QProcessEnvironment& environment);
    // Loads the window into `engine`; the content's tasks start when it is first shown.
    QQuickWindow* load(QQmlApplicationEngine& engine);
    // The content is on screen: activates the window, starts the connection and the standard-input sign-in.
    Q_INVOKABLE void contentShown(QQuickWindow* window);

    Q_INVOKABLE void switchSection(int index);
    Q_INVOKABLE void refresh();

    // The sign-in from standard input with two lines already read; what follows the reading.
    void signInWith(QString user, QString password);

private:
    void keyMaybeChanged();
    void readStandardInput();
    void write(const char* line);

    QStringList m_arguments;
    std::unique_ptr<Workspace> m_workspace;
    FILE* m_output;
    RootModel* m_root;
    LoginForm* m_login;
    bool m_shown = false;
    std::optional<ConnectionKey> m_key;
    std::shared_ptr<ConnectionToken> m_connection;
};

} // namespace Nembra
