// nembra-fixture: serves the demo deployment on 127.0.0.1:18080 (or the port given) until stopped, and its
// squad catalogue over HTTPS on the port 363 above, with a local root made at start-up.
#include "FixtureDeployment/DemoCatalogue.h"
#include "FixtureDeployment/DemoDeployment.h"
#include "FixtureDeployment/TestCertificates.h"

#include <QGuiApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char* argv[])
{
    // A GUI application without a window, for the fonts that the demo's sample PDF is drawn with.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    NBFixture::FixtureServer::Options options;
    options.port = argc > 1 ? QByteArray(argv[1]).toInt() : 18080;
    try {
        NBFixture::FixtureServer server(options);
        NBFixture::DemoDeployment demo(server, QDateTime::currentMSecsSinceEpoch());
        const NBFixture::TestCertificate root = NBFixture::TestCertificate::localRoot();
        NBFixture::FixtureServer::Options secure;
        secure.port = options.port + 363;
        secure.tls = NBFixture::TLSIdentity::servedBy(root);
        NBFixture::FixtureServer catalogue(secure);
        NBFixture::installDemoCatalogue(catalogue);
        std::printf("Demo deployment at %s\nUser: %s\nPassword: %s\n", qPrintable(server.origin()),
                    NBFixture::DemoDeployment::user, NBFixture::DemoDeployment::password);
        std::printf("Squad catalogue: %s/skills/\nCatalogue root: %s\n", qPrintable(catalogue.origin()),
                    qPrintable(root.fingerprint()));
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "nembra-fixture: %s\n", failure.what());
        return 1;
    }
}
