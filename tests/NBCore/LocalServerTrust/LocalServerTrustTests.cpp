/*
 * Tests certificate pinning for servers on local addresses: the address and chain rules as plain
 * calls, then the whole path over TLS. Most cases make a root, serve a leaf under it, run the
 * check, hand its prompt to accept and fetch again, with the server's request count showing
 * whether anything was sent. The check, accept and the client meet only in the pin store, which
 * lives in QSettings, so the fixture redirects and clears that store before a case runs. Refusals
 * come in two types: Failure for a trust decision, NetworkError for a handshake or connection that
 * did not succeed.
 */
#include "NBCore/LocalServerTrust/LocalServerTrust.h"

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/NetworkError.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;
using NBFixture::TestCertificate;
using NBFixture::TLSIdentity;
using Failure = LocalServerTrust::Failure;

namespace {

// Validity dates and issuer stay at their defaults, so a caller changes just the one property its
// case is about.
TestCertificate::Options authorityOptions(QString name)
{
    TestCertificate::Options options;
    options.commonName = std::move(name);
    options.certificateAuthority = true;
    return options;
}

// The common name is no address, so the listed IP is the one thing that can tie the leaf to a
// host. The default matches the loopback address in the origins that serve gives.
TestCertificate leafOf(const TestCertificate& issuer, QByteArray ip = "127.0.0.1")
{
    TestCertificate::Options options;
    options.commonName = QStringLiteral("deployment");
    options.ipAddresses = {ip};
    return issuer.issue(options);
}


// Keeps the order of the identity's PEM list, as validate is given a chain and not a set. A PEM
// that does not parse would still take its place, as a null certificate.
QList<QSslCertificate> chainOf(const TLSIdentity& identity)
{
    QList<QSslCertificate> chain;
    for (const QByteArray& pem : identity.chainPEM)
        chain.append(QSslCertificate(pem));
    return chain;
}

// GoogleTest builds a new object for each case, so the directory and the client are not shared
// between cases. Both members exist before the constructor body runs, which is why it can already
// use the directory's path.
class LocalServerTrustTest : public ::testing::Test {
protected:
    // A default-constructed QSettings finds its file by these two names, so they must be set
    // before the first case opens one.
    static void SetUpTestSuite()
    {
        NBTest::ensureCoreApplication();
        QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("LocalServerTrust"));
    }

    // setPath reaches only QSettings objects made after it. On platforms where it has no effect on
    // the native format, the removal is what keeps an earlier case's pins out.
    LocalServerTrustTest()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
        QSettings().remove(QLatin1String(LocalServerTrust::pinStoreKey));
    }

    // With port 0 callers read the actual port back from the server; a fixed port lets a second
    // server take over the origin of a stopped one. The single route is the one fetch asks for.
    static std::unique_ptr<FixtureServer> serve(const TLSIdentity& identity, int port = 0)
    {
        auto server = std::make_unique<FixtureServer>(FixtureServer::Options{.port = port, .tls = identity});
        server->reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"me"})"));
        return server;
    }

    // Sends a token with the request, so a request count of 0 after a refused fetch also means
    // that the token stayed here. The task is returned unawaited: a case waits either for its
    // value or for its error.
    static QCoro::Task<JSONObject> fetch(APIClient& client, const FixtureServer& server)
    {
        return client.request<JSONObject>(ServerAddress(server.origin()),
                                          {QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("me")},
                                          QStringLiteral("token"));
    }

    // An empty result means there is nothing to ask the user. Cases that expect a Failure pass the
    // task to errorOf instead of using this helper.
    static std::optional<LocalTrustPrompt> check(const FixtureServer& server,
                                                 std::optional<QString> expected = std::nullopt)
    {
        return NBTest::waitFor(LocalServerTrust::check(QUrl(server.origin()), expected));
    }

    QTemporaryDir preferences;
    // The same client fetches before and after accept in some cases, which shows that a new pin
    // takes effect without building another client.
    APIClient client;
};

// Without a pin, only loopback, private and link-local literals pass; with the second argument
// true, any strictly written IP literal does. Host names fail both ways.
TEST(LocalHostTest, AdmitsOnlyLocalIPLiterals)
{
    struct Case {
        const char* host;
        // nullopt means refused; otherwise the normalised host is expected: "[FD12:0:0::1]" loses
        // its brackets, turns to lower case and shortens its zeros to "fd12::1".
        std::optional<QString> unpinned;
        std::optional<QString> pinned;
    };
    const auto same = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };
    const QList<Case> cases{
        {"127.0.0.1", same("127.0.0.1"), same("127.0.0.1")},
        {"127.8.9.10", same("127.8.9.10"), same("127.8.9.10")},
        {"169.254.3.4", same("169.254.3.4"), same("169.254.3.4")},
        {"10.20.30.40", same("10.20.30.40"), same("10.20.30.40")},
        {"172.16.0.1", same("172.16.0.1"), same("172.16.0.1")},
        {"172.31.255.255", same("172.31.255.255"), same("172.31.255.255")},
        {"172.15.255.255", std::nullopt, same("172.15.255.255")},
        {"172.32.0.1", std::nullopt, same("172.32.0.1")},
        {"192.168.1.20", same("192.168.1.20"), same("192.168.1.20")},
        {"192.169.1.20", std::nullopt, same("192.169.1.20")},
        {"8.8.8.8", std::nullopt, same("8.8.8.8")},
        {"::1", same("::1"), same("::1")},
        {"[::1]", same("::1"), same("::1")},
        {"fe80::1", same("fe80::1"), same("fe80::1")},
        {"fd12::1", same("fd12::1"), same("fd12::1")},
        {"[FD12:0:0::1]", same("fd12::1"), same("fd12::1")},
        {"fc00::5", same("fc00::5"), same("fc00::5")},
        {"fe00::1", std::nullopt, same("fe00::1")},
        {"2001:db8::1", std::nullopt, same("2001:db8::1")},
        // Loose forms that other parsers take are no addresses here.
        {"127.1", std::nullopt, std::nullopt},
        {"0x7f.0.0.1", std::nullopt, std::nullopt},
        {"010.0.0.1", std::nullopt, std::nullopt},
        {" 10.0.0.1", std::nullopt, std::nullopt},
        {"deployment.local", std::nullopt, std::nullopt},
        {"localhost", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(LocalServerTrust::localHost(QString::fromLatin1(test.host)), test.unpinned) << test.host;
        EXPECT_EQ(LocalServerTrust::localHost(QString::fromLatin1(test.host), true), test.pinned) << test.host;
    }
}

TEST(ValidateTest, AcceptsOnlyALeafForTheHostUnderANamedSelfIssuedRoot)
{
    // This suite does not use the fixture, so its suite setup cannot be relied on to have created
    // the application.
    NBTest::ensureCoreApplication();
    const TestCertificate root = TestCertificate::localRoot();
    // The intermediate and the faulty roots below share this name, so a rejection of theirs cannot
    // be put down to the name.
    const QString name = QStringLiteral("Nembra Local Root CA");
    const TestCertificate intermediate = root.issue(authorityOptions(name));
    const TestCertificate otherRoot = TestCertificate::localRoot(QStringLiteral("Some Other CA"));
    TestCertificate::Options options = authorityOptions(name);
    // Subject and issuer now differ while the subject keeps the accepted name, which leaves the
    // self-issued rule as the one broken.
    options.selfSignedIssuerName = QStringLiteral("Somebody Else");
    const TestCertificate crossSigned = TestCertificate::selfSigned(options);
    // Starts again from fresh options; otherwise the foreign issuer name would carry over and the
    // expired root would break two rules at once.
    options = authorityOptions(name);
    options.notBefore = std::chrono::hours(-48);
    options.notAfter = std::chrono::hours(-1);
    const TestCertificate expiredRoot = TestCertificate::selfSigned(options);
    // Only the dates are replaced: this root becomes valid in one hour, while the one before
    // stopped being valid an hour ago.
    options.notBefore = std::chrono::hours(1);
    options.notAfter = std::chrono::hours(48);
    const TestCertificate futureRoot = TestCertificate::selfSigned(options);

    // The result is the root's fingerprint, not the leaf's, so a pin outlives a new leaf under the
    // same root.
    EXPECT_EQ(LocalServerTrust::validate(chainOf(TLSIdentity::servedBy(root)), QStringLiteral("127.0.0.1")), root.fingerprint());
    EXPECT_EQ(root.fingerprint().size(), 64);
    EXPECT_EQ(root.fingerprint(), root.fingerprint().toUpper());

    struct Case {
        const char* name;
        QList<QSslCertificate> chain;
        QString host;
    };
    // Each chain departs from the accepted pair of leaf and root: one certificate, three, none, or
    // two of which one does not fit.
    const QList<Case> cases{
        {"leaf alone", chainOf(TLSIdentity::of(leafOf(root))), QStringLiteral("127.0.0.1")},
        {"with an intermediate", chainOf(TLSIdentity::of(leafOf(intermediate), {intermediate, root})),
         QStringLiteral("127.0.0.1")},
        {"leaf for another address", chainOf(TLSIdentity::servedBy(root, "10.1.2.3")), QStringLiteral("127.0.0.1")},
        {"root named otherwise", chainOf(TLSIdentity::servedBy(otherRoot)), QStringLiteral("127.0.0.1")},
        {"root not self-issued", chainOf(TLSIdentity::servedBy(crossSigned)), QStringLiteral("127.0.0.1")},
        {"expired root", chainOf(TLSIdentity::servedBy(expiredRoot)), QStringLiteral("127.0.0.1")},
        {"root not yet valid", chainOf(TLSIdentity::servedBy(futureRoot)), QStringLiteral("127.0.0.1")},
        {"root that did not sign the leaf", chainOf(TLSIdentity::of(leafOf(otherRoot), {root})),
         QStringLiteral("127.0.0.1")},
        {"empty chain", {}, QStringLiteral("127.0.0.1")},
    };
    for (const Case& test : cases) {
        try {
            LocalServerTrust::validate(test.chain, test.host);
            // Reached only when validate returns normally, since a missing exception would
            // otherwise let the case pass unnoticed.
            ADD_FAILURE() << test.name << " was accepted";
        } catch (const Failure& failure) {
            // The reasons share one kind and one message, so callers cannot tell an expired root
            // from a wrong address.
            EXPECT_EQ(failure.kind(), Failure::Kind::Invalid) << test.name;
            EXPECT_EQ(failure.errorDescription(),
                      QStringLiteral("无法验证局域网证书，请检查证书有效期和绑定的 IP 地址。"));
        }
    }
}

TEST_F(LocalServerTrustTest, AddressesOutsideLocalTrustAreNeverProbed)
{
    // Plain HTTP, a host name and a public address each end in nullopt: there is no local
    // certificate to ask about.
    for (const char* address : {"http://192.168.1.20:18080", "https://deployment.example.org", "https://8.8.8.8"}) {
        EXPECT_EQ(NBTest::waitFor(LocalServerTrust::check(QUrl(QString::fromLatin1(address)))), std::nullopt)
            << address;
    }
    for (const char* address : {"http://192.168.1.20:18080", "https://deployment.example.org"}) {
        const std::optional<Failure> failure = NBTest::errorOf<Failure>(
            LocalServerTrust::check(QUrl(QString::fromLatin1(address)), QStringLiteral("00")));
        ASSERT_TRUE(failure) << address;
        EXPECT_EQ(failure->kind(), Failure::Kind::Mismatch);
        EXPECT_EQ(failure->errorDescription(),
                  QStringLiteral("根证书与二维码不一致，请在部署主机的 Dashboard 中核对后重新扫码。"));
    }
}

TEST_F(LocalServerTrustTest, AFirstContactPromptsAndTheAcceptedRootIsTrusted)
{
    const TestCertificate root = TestCertificate::localRoot();
    const auto server = serve(TLSIdentity::servedBy(root));

    // Unpinned and unknown to the system: the handshake fails before the request is written.
    const std::optional<NetworkError> refused = NBTest::errorOf<NetworkError>(fetch(client, *server));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), NetworkError::Kind::UntrustedServer);
    EXPECT_EQ(server->requestCount(), 0);

    // The scheme is written in capitals here, yet the prompt's address has it in lower case, so
    // spelling does not give one origin two pins.
    const std::optional<LocalTrustPrompt> prompt =
        NBTest::waitFor(LocalServerTrust::check(QUrl(server->origin().replace("https", "HTTPS"))));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(*prompt, (LocalTrustPrompt{QStringLiteral("https://127.0.0.1:%1").arg(server->port()),
                                         root.fingerprint(), false, std::nullopt}));
    EXPECT_EQ(server->requestCount(), 0) << "the probe sends no request";

    LocalServerTrust::accept(*prompt);
    // Pins are keyed by the whole origin, port included.
    EXPECT_EQ(LocalServerTrust::pins().value(prompt->address), root.fingerprint());
    EXPECT_EQ(NBTest::waitFor(fetch(client, *server)).string(u"name"), QStringLiteral("me"));
    // Exactly one: neither the refused fetch nor the probe has added to the count.
    EXPECT_EQ(server->requestCount(), 1);
    EXPECT_EQ(check(*server), std::nullopt);

    // The expected fingerprint of a pairing code is compared exactly.
    EXPECT_EQ(check(*server, root.fingerprint()), std::nullopt);
    const std::optional<Failure> lowerCase =
        NBTest::errorOf<Failure>(LocalServerTrust::check(QUrl(server->origin()), root.fingerprint().toLower()));
    ASSERT_TRUE(lowerCase);
    EXPECT_EQ(lowerCase->kind(), Failure::Kind::Mismatch);
}

TEST_F(LocalServerTrustTest, AReplacedRootIsRefusedBeforeAnyByteAndPromptsAsChanged)
{
    const TestCertificate oldRoot = TestCertificate::localRoot();
    const TestCertificate newRoot = TestCertificate::localRoot();
    auto server = serve(TLSIdentity::servedBy(oldRoot));
    // The port is part of the pin's key, so the new server must reuse it to be the same origin.
    const int port = server->port();
    LocalServerTrust::accept(*check(*server));
    // The old server has to go first. Assigning directly would construct the new one while the old
    // one still held the port.
    server.reset();
    server = serve(TLSIdentity::servedBy(newRoot), port);

    const std::optional<NetworkError> refused = NBTest::errorOf<NetworkError>(fetch(client, *server));
    ASSERT_TRUE(refused);
    EXPECT_EQ(server->requestCount(), 0) << "the bearer token must not reach a server with another root";

    const std::optional<LocalTrustPrompt> prompt = check(*server);
    ASSERT_TRUE(prompt);
    // A changed root is put to the user as a prompt holding both fingerprints, not thrown as a
    // Failure.
    EXPECT_TRUE(prompt->changed);
    EXPECT_EQ(prompt->previous, oldRoot.fingerprint());
    EXPECT_EQ(prompt->fingerprint, newRoot.fingerprint());

    LocalServerTrust::accept(*prompt);
    EXPECT_EQ(NBTest::waitFor(fetch(client, *server)).string(u"name"), QStringLiteral("me"));
}

// Two ports on one host are two origins. The root is already accepted for the first, so the check
// stores it for the second by itself instead of prompting.
TEST_F(LocalServerTrustTest, ARootPinnedForAnotherOriginIsPinnedSilently)
{
    const TestCertificate root = TestCertificate::localRoot();
    const auto homeserver = serve(TLSIdentity::servedBy(root));
    const auto controller = serve(TLSIdentity::servedBy(root));
    LocalServerTrust::accept(*check(*homeserver));

    EXPECT_EQ(check(*controller), std::nullopt);
    EXPECT_EQ(LocalServerTrust::pins().value(QStringLiteral("https://127.0.0.1:%1").arg(controller->port())),
              root.fingerprint());
    EXPECT_EQ(NBTest::waitFor(fetch(client, *controller)).string(u"name"), QStringLiteral("me"));
}

// Both prompts are made while no pin exists and name the same root. The second is refused because
// the store has changed since it was made, even though the stored fingerprint equals its own.
TEST_F(LocalServerTrustTest, OfTwoPromptsForOneOriginOnlyTheFirstIsAccepted)
{
    const TestCertificate root = TestCertificate::localRoot();
    const auto server = serve(TLSIdentity::servedBy(root));
    const std::optional<LocalTrustPrompt> first = check(*server);
    const std::optional<LocalTrustPrompt> second = check(*server);
    ASSERT_TRUE(first && second);
    LocalServerTrust::accept(*first);
    try {
        LocalServerTrust::accept(*second);
        ADD_FAILURE() << "the second prompt was accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::Changed);
        EXPECT_EQ(failure.errorDescription(), QStringLiteral("保存的证书已变化，请重新登录并核对指纹。"));
    }
}

TEST_F(LocalServerTrustTest, APinnedOriginThatTurnsSystemTrustedReportsTheChange)
{
    // Stands in for a root of the system's store, for this test only.
    struct SystemTrust {
        explicit SystemTrust(const TestCertificate& root)
        {
            QSslConfiguration trusting = original;
            trusting.addCaCertificate(QSslCertificate(root.certificatePEM()));
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        ~SystemTrust() { QSslConfiguration::setDefaultConfiguration(original); }
        // Its initializer runs before the constructor body, so it holds the configuration from
        // before the root was added, and the destructor restores it even when an ASSERT leaves the
        // test early.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    };
    const TestCertificate publicRoot = TestCertificate::localRoot(QStringLiteral("Public Test CA"));
    const SystemTrust trust(publicRoot);

    const auto server = serve(TLSIdentity::servedBy(publicRoot));
    // Unpinned, a certificate the system trusts needs no question and works as it is.
    EXPECT_EQ(check(*server), std::nullopt);
    EXPECT_EQ(NBTest::waitFor(fetch(client, *server)).string(u"name"), QStringLiteral("me"));
    // Sets the count back, so the 0 at the end covers just the check and the fetch made with a
    // pin.
    server->clearRequests();

    // A prompt built by hand, since the check gives none for a system-trusted server. The new root
    // has a fingerprint of its own, so the pin cannot match what is served.
    LocalServerTrust::accept(LocalTrustPrompt{QStringLiteral("https://127.0.0.1:%1").arg(server->port()),
                                              TestCertificate::localRoot().fingerprint(), false, std::nullopt});
    const std::optional<Failure> changed = NBTest::errorOf<Failure>(LocalServerTrust::check(QUrl(server->origin())));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind(), Failure::Kind::Changed);
    // A pinned origin trusts its pin alone: a chain the system trusts does not end at it.
    EXPECT_TRUE(NBTest::errorOf<NetworkError>(fetch(client, *server)));
    EXPECT_EQ(server->requestCount(), 0);
}

TEST_F(LocalServerTrustTest, InvalidLocalChainsFailTheCheck)
{
    const TestCertificate root = TestCertificate::localRoot();
    const TestCertificate intermediate = root.issue(authorityOptions(QStringLiteral("Nembra Local Intermediate")));
    const QList<std::pair<const char*, TLSIdentity>> cases{
        {"leaf alone", TLSIdentity::of(leafOf(root))},
        {"three certificates", TLSIdentity::of(leafOf(intermediate), {intermediate, root})},
        {"leaf for another address", TLSIdentity::servedBy(root, "10.1.2.3")},
    };
    for (const auto& [name, identity] : cases) {
        const auto server = serve(identity);
        const std::optional<Failure> failure = NBTest::errorOf<Failure>(LocalServerTrust::check(QUrl(server->origin())));
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->kind(), Failure::Kind::Invalid) << name;
        EXPECT_EQ(server->requestCount(), 0) << name;
    }
    // A failed check leaves nothing behind in the store.
    EXPECT_TRUE(LocalServerTrust::pins().isEmpty());
}

TEST_F(LocalServerTrustTest, AnUnreachableAddressFailsWithTheTransportError)
{
    QString origin;
    {
        // The server stops at the end of this block and only its origin text survives, so the
        // check meets a port nobody listens on.
        const auto gone = serve(TLSIdentity::servedBy(TestCertificate::localRoot()));
        origin = gone->origin();
    }
    const std::optional<NetworkError> error = NBTest::errorOf<NetworkError>(LocalServerTrust::check(QUrl(origin)));
    ASSERT_TRUE(error);
    // The transport error comes through unchanged and is not turned into a Failure, which keeps an
    // absent server apart from a bad certificate.
    EXPECT_EQ(error->kind(), NetworkError::Kind::Unreachable);
}

TEST_F(LocalServerTrustTest, AnIPv6OriginIsBracketed)
{
    const TestCertificate root = TestCertificate::localRoot();
    std::unique_ptr<FixtureServer> server;
    try {
        // Built directly because serve has no host parameter. No reply is registered, as the check
        // sends no request. A machine without IPv6 loopback skips the case.
        server = std::make_unique<FixtureServer>(FixtureServer::Options{.host = "::1", .tls = TLSIdentity::servedBy(root, "::1")});
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    const std::optional<LocalTrustPrompt> prompt = check(*server);
    ASSERT_TRUE(prompt);
    // Without brackets the port could not be told from the last group of the address.
    EXPECT_EQ(prompt->address, QStringLiteral("https://[::1]:%1").arg(server->port()));
}

TEST_F(LocalServerTrustTest, AStoreOfTheWrongShapeReadsAsEmptyAndIsReplaced)
{
    QSettings().setValue(QLatin1String(LocalServerTrust::pinStoreKey), QStringLiteral("not a map"));
    EXPECT_TRUE(LocalServerTrust::pins().isEmpty());
    // The right shape with a wrong value type: QVariant could turn 5 into the text "5", but the
    // entry must not come back as a pin.
    QSettings().setValue(QLatin1String(LocalServerTrust::pinStoreKey),
                         QVariantMap{{QStringLiteral("https://10.0.0.1"), 5}});
    EXPECT_TRUE(LocalServerTrust::pins().isEmpty());

    const LocalTrustPrompt prompt{QStringLiteral("https://10.0.0.1"), QString(64, QLatin1Char('A')), false,
                                  std::nullopt};
    LocalServerTrust::accept(prompt);
    // Comparing the whole map shows that the bad entry for this same address was replaced, and
    // that accept did not take it for a changed pin.
    EXPECT_EQ(LocalServerTrust::pins(), (QMap<QString, QString>{{prompt.address, prompt.fingerprint}}));
}

} // namespace

TEST_F(LocalServerTrustTest, ThePinStoreIsOwnerOnlyAndKeepsAPinAnotherClientAddedMeanwhile)
{
    const TestCertificate root = TestCertificate::localRoot();
    const auto server = serve(TLSIdentity::servedBy(root));
    const std::optional<LocalTrustPrompt> prompt = check(*server);
    ASSERT_TRUE(prompt);
    // Another running client stores its own pin after this one asked its user; its preferences file is
    // readable by everyone, as Qt writes it.
    const QString file = QSettings().fileName();
    {
        // A second QSettings object on the same file plays the other client; sync writes its pin
        // out before accept runs.
        QSettings other(file, QSettings::IniFormat);
        other.setValue(QLatin1String(LocalServerTrust::pinStoreKey),
                       QVariantMap{{QStringLiteral("https://10.0.0.9"), QStringLiteral("other-fingerprint")}});
        other.sync();
    }
    // Set explicitly, so the starting mode does not depend on the umask of the test run.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    // To keep both pins, accept has to add its own to what the store holds now. A pin for another
    // origin does not make this prompt outdated.
    LocalServerTrust::accept(*prompt);
    const QMap<QString, QString> pins = LocalServerTrust::pins();
    EXPECT_EQ(pins.value(QStringLiteral("https://10.0.0.9")), QStringLiteral("other-fingerprint"));
    EXPECT_EQ(pins.value(prompt->address), root.fingerprint());
    // Qt keeps permissions as hex digits for owner, user, group and other. The mask drops the
    // owner digit, so a file that started as 0x0644 must now read 0x0600.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
}
