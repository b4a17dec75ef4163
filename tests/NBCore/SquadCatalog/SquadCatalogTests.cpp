/*
 * Tests how the squad catalogue is read, turned into a deployment request and loaded. Index and
 * manifest parsing work on bytes, with JSON edits applied to stored manifests to probe one rule at
 * a time. Loading is tested twice: against a table of canned bodies with delays, to control order
 * and deadlines, and against a local HTTPS server, to see real requests, size limits, redirects
 * and cancellation. A load first fetches the index and then the manifests it names, and it answers
 * trouble with a shorter or empty list instead of an exception.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/TestCertificates.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace NBCore;
using NBFixture::Reply;

namespace {

// Ends in a slash because the tests append relative paths such as "squads.json" directly to it,
// and the table fetch compares the full URL text.
const QString base = QStringLiteral("https://skills.example.org/skills/");

SquadSettings settings()
{
    SquadSettings s;
    s.catalogueBase = base;
    return s;
}

// Reads the file afresh at each call, so the edits of one row cannot reach another.
QByteArray manifest(const char* name)
{
    return NBTest::readFile(NBTest::testDataPath(QStringLiteral("squads/%1.json").arg(QLatin1String(name))));
}

// The manifest with one change made to its JSON: `edit` gets the root object.
QByteArray edited(const char* name, const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject root = QJsonDocument::fromJson(manifest(name)).object();
    edit(root);
    return QJsonDocument(root).toJson();
}

// Sets `value` at a path of object keys and array indexes, such as {"form", "fields", 0, "label"}.
void put(QJsonValueRef target, QList<QVariant> path, const QJsonValue& value);

// Handles a step through an object key and shares the descent with the overload for values below.
// For {"form", "fields", 1, "key"} it takes "form" and hands the rest to that overload, which
// comes back here for the keys further down. The steps before the last must already exist in the
// manifest.
void put(QJsonObject& root, QList<QVariant> path, const QJsonValue& value)
{
    const QString key = path.takeFirst().toString();
    if (path.isEmpty()) {
        // An undefined value deletes the key, so one path notation can both set and remove
        // members.
        if (value.isUndefined())
            root.remove(key);
        else
            root[key] = value;
        return;
    }
    put(root[key], path, value);
}

// Takes the next step inside a nested value. Anything that is not an object is treated as an
// array, so the path must have a valid index at that point.
void put(QJsonValueRef target, QList<QVariant> path, const QJsonValue& value)
{
    if (target.isObject()) {
        // toObject() returns a copy, so the change has to be assigned back to the target; without
        // that the edit would be lost and the row would test the unchanged manifest.
        QJsonObject object = target.toObject();
        put(object, path, value);
        target = object;
        return;
    }
    QJsonArray array = target.toArray();
    const int index = path.takeFirst().toInt();
    if (path.isEmpty()) {
        array[index] = value;
    } else {
        // A reference into the local array, so the nested edit lands there first; the assignment
        // at the end then carries the array back to its parent.
        QJsonValueRef element = array[index];
        put(element, path, value);
    }
    target = array;
}

// Reports whether the manifest is accepted under the given id. A refusal has to be an APIError of
// kind InvalidResponse; an exception that is not an APIError is left to fail the test.
bool parses(const QByteArray& bytes, const QString& id)
{
    try {
        SquadCatalog::parse(bytes, id);
        return true;
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::InvalidResponse);
        return false;
    }
}

} // namespace

TEST(SquadCatalog, IndexReading)
{
    // Two kinds of failure are kept apart: JSON with a wrong version or a wrong squads member
    // gives APIError, while input that is not JSON or has no object at its root gives DecodeError.
    const auto read = [](const char* json) { return SquadCatalog::ids(QByteArray(json)); };
    EXPECT_THROW(read(R"({"version": "1", "squads": ["a"]})"), APIError);
    EXPECT_THROW(read(R"({"squads": ["a"]})"), APIError);
    EXPECT_THROW(read(R"({"version": 2, "squads": ["a"]})"), APIError);
    EXPECT_THROW(read(R"({"version": 1, "squads": "a"})"), APIError);
    EXPECT_THROW(read(R"(["a"])"), DecodeError);
    EXPECT_THROW(read("not json"), DecodeError);
    // The version is compared as a number, so 1.0 is as good as 1. An extra key is allowed in the
    // index, unlike in a manifest.
    EXPECT_EQ(read(R"({"version": 1.0, "squads": [], "extra": true})"), QStringList());

    // 20 entries, the third a number: the 1st, 2nd and 4th to 16th; 17 to 20 are never read.
    QStringList twenty;
    // The third entry is a bare 3 in the JSON, the others are quoted strings "s1", "s2", "s4" and
    // so on.
    for (int i = 1; i <= 20; ++i)
        twenty.append(i == 3 ? QStringLiteral("3") : QStringLiteral("\"s%1\"").arg(i));
    const QStringList first = SquadCatalog::ids(QStringLiteral(R"({"version":1,"squads":[%1]})").arg(twenty.join(u',')).toUtf8());
    // The bad entry uses up one of the 16 places: 15 ids come back, not 16, and s17 does not move
    // up to fill the gap.
    QStringList expected{QStringLiteral("s1"), QStringLiteral("s2")};
    for (int i = 4; i <= 16; ++i)
        expected.append(QStringLiteral("s%1").arg(i));
    EXPECT_EQ(first, expected);

    // One letter plus 48 more makes 49 characters, one over the limit; left(48) below is the
    // longest id that is kept.
    const QString tooLong = u'a' + QString(48, u'b');
    // Unusable entries are skipped without failing the index, and a repeated id keeps its first
    // place, so "b" stays ahead of "a".
    EXPECT_EQ(SquadCatalog::ids(QStringLiteral(R"({"version":1,"squads":["b","a","b","Upper","9lead","%1","%2",null]})")
                                    .arg(tooLong, tooLong.left(48))
                                    .toUtf8()),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), tooLong.left(48)}));
}

TEST(SquadCatalog, ManifestsAreTakenWholeOrNotAtAll)
{
    // Parsing the two stored manifests unchanged shows that they are valid, which the edited rows
    // below rely on: a refusal there must come from the edit.
    const SquadTemplate development = SquadCatalog::parse(manifest("development-squad"), QStringLiteral("development-squad"));
    EXPECT_TRUE(development.development());
    EXPECT_EQ(development.title, QStringLiteral("开发小队"));
    EXPECT_EQ(development.name, QStringLiteral("devsquad"));
    EXPECT_EQ(development.key(), QStringLiteral("development-squad|1.2.0"));
    // Stops the test on a wrong size, since the indexing below would otherwise run past the end of
    // the list.
    ASSERT_EQ(development.agents.size(), 4);
    EXPECT_EQ(development.agents[2], (SquadTemplate::Agent{QStringLiteral("reviewer"), QStringLiteral("评审"),
                                                          QStringLiteral("dev-squad-reviewer"), QStringLiteral("v2/dev-squad-reviewer/SKILL.md")}));
    ASSERT_EQ(development.fields.size(), 3);
    EXPECT_EQ(development.fields[2].options, (QStringList{QStringLiteral("gpt-5"), QStringLiteral("qwen-max")}));
    const SquadTemplate research = SquadCatalog::parse(manifest("research-squad"), QStringLiteral("research-squad"));
    EXPECT_FALSE(research.development());
    // A model field may come without options. The list is then empty, and the request test further
    // down accepts any well-formed model name for this squad.
    EXPECT_TRUE(research.fields[1].options.isEmpty());

    using Path = QList<QVariant>;
    // Builds agents and skills that agree with each other, so only their number can decide the
    // verdict. A count of 3 gives the roles leader, r1 and r2, with skills sleader, sr1 and sr2
    // and paths such as v1/sr1/SKILL.md.
    const auto agentArray = [](int count) {
        QJsonArray agents, skills;
        for (int i = 0; i < count; ++i) {
            const QString role = i == 0 ? QStringLiteral("leader") : QStringLiteral("r%1").arg(i);
            agents.append(QJsonObject{{"role", role}, {"title", role}, {"runtime", "codex"}});
            skills.append(QJsonObject{{"role", role}, {"name", "s" + role}, {"path", "v1/s" + role + "/SKILL.md"}});
        }
        return std::pair(agents, skills);
    };
    // A row names the manifest, the place to change, the new value and the verdict. Unknown keys
    // are refused at the root and in agents and team. The version must have three numbers and
    // begin with 1, and a skill path must contain the skill's own name and a version without a
    // leading zero. Roles, repository field and connection have stricter rules in the development
    // squad.
    const struct {
        const char* name;
        const char* squad;
        Path path;
        QJsonValue value;
        bool parses;
    } cases[] = {
        {"an extra root key", "research-squad", {"extra"}, 1, false},
        {"an extra agent key", "research-squad", {"agents", 0, "model"}, "gpt-5", false},
        {"version 1.12.3", "research-squad", {"version"}, "1.12.3", true},
        {"version 1.0", "research-squad", {"version"}, "1.0", false},
        {"version 2.0.0", "research-squad", {"version"}, "2.0.0", false},
        {"version 1.0.0-beta", "research-squad", {"version"}, "1.0.0-beta", false},
        {"version as a number", "research-squad", {"version"}, 1, false},
        {"title of 160", "research-squad", {"form", "title"}, QString(160, u'题'), true},
        {"title of 161", "research-squad", {"form", "title"}, QString(161, u'题'), false},
        {"title of spaces", "research-squad", {"form", "title"}, "   ", false},
        {"title with a tab", "research-squad", {"form", "title"}, "a\tb", false},
        {"submit label of 33", "research-squad", {"form", "submitLabel"}, QString(33, u'x'), false},
        {"team name of 10", "research-squad", {"team", "name"}, "abcdefghij", true},
        {"team name of 11", "research-squad", {"team", "name"}, "abcdefghijk", false},
        {"team name ending in a hyphen", "research-squad", {"team", "name"}, "abc-", false},
        {"team name with a leading space", "research-squad", {"team", "name"}, " abc", false},
        {"an extra team key", "research-squad", {"team", "size"}, 3, false},
        {"options on the name field", "research-squad", {"form", "fields", 0, "options"}, QJsonArray{"gpt-5"}, false},
        {"a duplicate option", "research-squad", {"form", "fields", 1, "options"}, QJsonArray{"gpt-5", "gpt-5"}, false},
        {"an option with a space", "research-squad", {"form", "fields", 1, "options"}, QJsonArray{"gpt 5"}, false},
        {"no options", "research-squad", {"form", "fields", 1, "options"}, QJsonArray{}, false},
        {"a repeated field", "research-squad", {"form", "fields", 1, "key"}, "name", false},
        {"no name field", "research-squad", {"form", "fields", 0, "key"}, "model", false},
        {"a repository field on another squad", "research-squad", {"form", "fields", 1, "key"}, "repository", false},
        {"a connection on another squad", "research-squad", {"mcps"}, QJsonArray{QJsonObject{{"name", "github"}}}, false},
        {"Codex with a capital", "research-squad", {"agents", 1, "runtime"}, "Codex", false},
        {"no leader", "research-squad", {"agents", 0, "role"}, "chief", false},
        {"two leaders", "research-squad", {"agents", 1, "role"}, "leader", false},
        {"a skill path of version 12", "research-squad", {"skills", 0, "path"}, "v12/research-leader/SKILL.md", true},
        {"a skill path of version 0", "research-squad", {"skills", 0, "path"}, "v0/research-leader/SKILL.md", false},
        {"a skill path of version 01", "research-squad", {"skills", 0, "path"}, "v01/research-leader/SKILL.md", false},
        {"another skill's folder", "research-squad", {"skills", 0, "path"}, "v1/research-writer/SKILL.md", false},
        {"a lower-case skill file", "research-squad", {"skills", 0, "path"}, "v1/research-leader/skill.md", false},
        {"a leading slash", "research-squad", {"skills", 0, "path"}, "/v1/research-leader/SKILL.md", false},
        {"an agent without its skill", "research-squad", {"skills", 2, "role"}, "editor", false},
        {"no repository field", "development-squad", {"form", "fields", 1, "key"}, "model", false},
        {"tester replaced", "development-squad", {"agents", 3, "role"}, "qa", false},
        {"skills of two roles swapped", "development-squad", {"skills", 1, "name"}, "dev-squad-reviewer", false},
        {"connection of another provider", "development-squad", {"mcps", 0, "secureInput", "provider"}, "openai", false},
        {"no connection", "development-squad", {"mcps"}, QJsonArray{}, false},
    };
    for (const auto& c : cases) {
        // The squad name picks both the file and the id passed to the parser, so the id fits the
        // manifest and the edit is the only difference.
        const QByteArray bytes = edited(c.squad, [&](QJsonObject& root) { put(root, c.path, c.value); });
        EXPECT_EQ(parses(bytes, QString::fromLatin1(c.squad)), c.parses) << c.name;
    }
    // Just outside the range on both sides: no agents and 13 agents are refused, and 12 are
    // accepted below.
    for (int count : {0, 13}) {
        const QByteArray bytes = edited("research-squad", [&](QJsonObject& root) {
            auto [agents, skills] = agentArray(count);
            root["agents"] = agents;
            root["skills"] = skills;
        });
        EXPECT_FALSE(parses(bytes, QStringLiteral("research-squad"))) << count << " agents";
    }
    EXPECT_TRUE(parses(edited("research-squad", [&](QJsonObject& root) {
        auto [agents, skills] = agentArray(12);
        root["agents"] = agents;
        root["skills"] = skills;
    }), QStringLiteral("research-squad")));
    // The development squad's rules come from its id, and a valid manifest is refused for an invalid id.
    EXPECT_FALSE(parses(manifest("research-squad"), QStringLiteral("development-squad")));
    // The id itself is checked too: the capital letter makes it invalid although the manifest
    // parses under its proper id.
    EXPECT_FALSE(parses(manifest("research-squad"), QStringLiteral("Research")));
    EXPECT_THROW(SquadCatalog::parse("{", QStringLiteral("research-squad")), DecodeError);
}

TEST(SquadCatalog, RepositoryNormalisation)
{
    const std::optional<QString> ownerRepo = QStringLiteral("owner/repo");
    const std::optional<QString> none;
    const struct {
        QString typed;
        std::optional<QString> repository;
    } cases[] = {
        {QStringLiteral("owner/repo"), ownerRepo},
        {QStringLiteral("owner/repo/"), ownerRepo},
        {QStringLiteral("https://github.com/owner/repo"), ownerRepo},
        {QStringLiteral("HTTPS://GITHUB.COM/owner/repo"), ownerRepo},
        {QStringLiteral("  https://github.com/owner/repo/ \n"), ownerRepo},
        {QStringLiteral("owner/repo.git"), QStringLiteral("owner/repo.git")},
        {QStringLiteral("https://github.com/owner/repo/tree/main"), none},
        {QStringLiteral("http://github.com/owner/repo"), none},
        {QStringLiteral("owner/."), none},
        {QStringLiteral("owner/.."), none},
        {QString(), none},
        {QStringLiteral("-owner/repo"), none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SquadCatalog::repository(c.typed), c.repository) << c.typed.toStdString();
}

TEST(SquadCatalog, DeploymentRequestText)
{
    const SquadTemplate development = SquadCatalog::parse(manifest("development-squad"), QStringLiteral("development-squad"));
    const SquadTemplate research = SquadCatalog::parse(manifest("research-squad"), QStringLiteral("research-squad"));
    // A fixed id keeps the request text the same on every run, so it can be compared byte for byte
    // with a stored file.
    const QUuid request(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));

    // The padding around repository and model is deliberate: " gpt-5 " has to be trimmed before it
    // is looked up among the squad's options. The team name gets no such treatment, and " alpha"
    // is refused below.
    const QString developmentText =
        development.deploymentPrompt(QStringLiteral("alpha"), QStringLiteral(" HTTPS://GitHub.com/Owner/repo.git/ "), QStringLiteral(" gpt-5 "), request, settings());
    EXPECT_EQ(developmentText.toUtf8(), NBTest::readFile(NBTest::testDataPath(QStringLiteral("squads/development-squad.prompt.txt"))));
    EXPECT_EQ(developmentText.count(QStringLiteral("https://github.com/")), 1);
    EXPECT_EQ(developmentText.count(QStringLiteral("https://api.githubcopilot.com/mcp/")), 1);
    // A model of blanks counts as no choice and is not refused as a bad name.
    const QString researchText = research.deploymentPrompt(QStringLiteral("r1"), QString(), QStringLiteral("  "), request, settings());
    // An exact comparison: a final line feed added to the stored file by an editor would make it
    // fail, as the text must not end in one.
    EXPECT_EQ(researchText.toUtf8(), NBTest::readFile(NBTest::testDataPath(QStringLiteral("squads/research-squad.prompt.txt"))));
    EXPECT_FALSE(researchText.contains(u'\r'));
    EXPECT_FALSE(researchText.endsWith(u'\n'));

    // True only when the request is refused as InvalidResponse; a text that is produced gives
    // false.
    const auto refused = [&](const SquadTemplate& squad, const char* team, const char* repository, const char* model) {
        try {
            squad.deploymentPrompt(QString::fromUtf8(team), QString::fromUtf8(repository), QString::fromUtf8(model), request, settings());
            return false;
        } catch (const APIError& error) {
            return error.kind() == APIError::Kind::InvalidResponse;
        }
    };
    // The research squad lists no options, so any well-formed model name passes. The development
    // squad lists gpt-5 and qwen-max, which is why qwen-plus is refused for it below.
    EXPECT_FALSE(refused(research, "a1", "", "any-model"));
    EXPECT_TRUE(refused(research, "Alpha", "", ""));
    EXPECT_TRUE(refused(research, "abcdefghijk", "", ""));
    EXPECT_TRUE(refused(research, "alpha-", "", ""));
    EXPECT_TRUE(refused(research, " alpha", "", ""));
    // Even a single space as repository is refused for a squad without a repository field, though
    // blanks are accepted as an empty model.
    EXPECT_TRUE(refused(research, "alpha", " ", ""));
    EXPECT_TRUE(refused(research, "alpha", "", "bad model"));
    EXPECT_TRUE(refused(development, "alpha", "owner/repo", "qwen-plus"));
    EXPECT_TRUE(refused(development, "alpha", "", "gpt-5"));
    // Works on a copy, so research keeps its model field. Without that field a chosen model is
    // refused, and an empty one produces the line about the cluster's default model.
    SquadTemplate noModel = research;
    noModel.fields.removeLast();
    EXPECT_TRUE(refused(noModel, "alpha", "", "gpt-5"));
    EXPECT_TRUE(noModel.deploymentPrompt(QStringLiteral("alpha"), QString(), QString(), request, settings()).contains(QStringLiteral("统一模型：当前集群默认模型。")));
}

namespace {

// A fetch over a table of bodies with a delay each; a missing URL fails.
SquadCatalog::Fetch tableFetch(QHash<QString, std::pair<QByteArray, int>> table)
{
    // The table is captured by value and lives in the function object, not in the coroutine, so
    // the Fetch must stay alive until its calls have looked up their entry. The URL is a by-value
    // parameter and is therefore kept in the coroutine itself.
    return [table](QUrl url) -> QCoro::Task<QByteArray> {
        const auto found = table.constFind(url.toString());
        // Thrown inside a coroutine, so the failure is stored in the task and appears when the
        // loader awaits it, as a failed request would.
        if (found == table.constEnd())
            throw APIError::invalidResponse();
        // Copies the entry before any wait, so the code after the delay no longer touches the
        // table.
        const auto [body, delay] = *found;
        // A delay of 0 skips the wait altogether, so such a body is ready as soon as the fetch is
        // called.
        if (delay > 0) {
            QTimer timer;
            timer.start(delay);
            co_await timer;
        }
        co_return body;
    };
}

// Reduces templates to their ids in list order, so one comparison checks both which squads arrived
// and how they are sorted.
QStringList ids(const QList<SquadTemplate>& templates)
{
    QStringList result;
    for (const SquadTemplate& t : templates)
        result.append(t.id);
    return result;
}

} // namespace

TEST(SquadCatalogLoad, KeepsIndexOrderAndWhatArrivesInTime)
{
    // The delays run on QTimer, which needs an application object and a running event loop.
    NBTest::ensureCoreApplication();
    // None of the tables used with this index has an entry for broken-squad, so that manifest
    // fetch throws and must not spoil the others.
    const QByteArray index = R"({"version":1,"squads":["development-squad","research-squad","broken-squad"]})";
    const QByteArray research = manifest("research-squad");
    const auto url = [](const QString& path) { return base + path; };

    // Arrival in reverse order, an invalid middle manifest.
    {
        const QByteArray thirdValid = research;
        // The bodies arrive at 0, 30 and 60 ms, the last squad of the index first. The result must
        // still put development-squad ahead of research-squad, and the "{}" in the middle is
        // dropped without leaving a gap or ending the load.
        QHash<QString, std::pair<QByteArray, int>> table{
            {url("squads.json"), {R"({"version":1,"squads":["development-squad","broken-squad","research-squad"]})", 0}},
            {url("development-squad/manifest.json"), {manifest("development-squad"), 60}},
            {url("broken-squad/manifest.json"), {"{}", 30}},
            {url("research-squad/manifest.json"), {thirdValid, 0}},
        };
        const auto templates = NBTest::waitFor(SquadCatalog::load(tableFetch(table), settings()));
        EXPECT_EQ(ids(templates), (QStringList{QStringLiteral("development-squad"), QStringLiteral("research-squad")}));
    }
    // A manifest that misses the deadline is left out, and the load ends at the deadline.
    {
        QHash<QString, std::pair<QByteArray, int>> table{
            {url("squads.json"), {index, 0}},
            {url("development-squad/manifest.json"), {manifest("development-squad"), 5000}},
            {url("research-squad/manifest.json"), {research, 0}},
        };
        QElapsedTimer clock;
        clock.start();
        // The deadline is 300 ms and the development manifest needs 5000 ms, so only the research
        // manifest is there in time.
        const auto templates = NBTest::waitFor(SquadCatalog::load(tableFetch(table), settings(), std::chrono::milliseconds(300)));
        EXPECT_EQ(ids(templates), QStringList{QStringLiteral("research-squad")});
        // The bound lies well above the deadline to allow for a slow machine, yet below 5000 ms,
        // so it fails if the load waits for the late manifest.
        EXPECT_LT(clock.elapsed(), 3000);
    }
    // An index that arrives after the deadline, a failed index, an index without usable ids.
    {
        // The index alone takes 2000 ms against a deadline of 200 ms, so the research manifest
        // does not help although it would be ready at once.
        QHash<QString, std::pair<QByteArray, int>> late{{url("squads.json"), {index, 2000}}, {url("research-squad/manifest.json"), {research, 0}}};
        EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(tableFetch(late), settings(), std::chrono::milliseconds(200))).isEmpty());
        // With an empty table the index fetch throws; the load must turn that into an empty list
        // and not pass the exception on.
        EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(tableFetch({}), settings())).isEmpty());
        int manifestRequests = 0;
        // Answers any URL with an index whose entries are both unusable, one for its capital
        // letter and one for being a number. The counter proves that no manifest is requested for
        // them.
        SquadCatalog::Fetch counting = [&](QUrl u) -> QCoro::Task<QByteArray> {
            if (u.path().endsWith(QLatin1String("manifest.json")))
                ++manifestRequests;
            co_return QByteArray(R"({"version":1,"squads":["Bad",1]})");
        };
        EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(counting, settings())).isEmpty());
        EXPECT_EQ(manifestRequests, 0);
    }
    // No catalogue address, no catalogue.
    EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(tableFetch({}), SquadSettings{})).isEmpty());
}

TEST(SquadCatalogLoad, OverHTTPSWithoutTheAccountsCredentials)
{
    NBTest::ensureCoreApplication();
    // The names and the path have to be set before the code under test opens its settings, because
    // setPath does not affect QSettings objects that already exist. Where native settings are
    // files, they then go to a temporary folder that is deleted with the test.
    QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SquadCatalogLoad"));
    QTemporaryDir preferences;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());

    const NBFixture::TestCertificate root = NBFixture::TestCertificate::localRoot();
    NBFixture::FixtureServer server(NBFixture::FixtureServer::Options{.tls = NBFixture::TLSIdentity::servedBy(root)});
    // The server's certificate comes from a local root, so the test first obtains the prompt for
    // it and accepts it; the loads that follow depend on this step.
    const std::optional<LocalTrustPrompt> prompt = NBTest::waitFor(LocalServerTrust::check(QUrl(server.origin())));
    ASSERT_TRUE(prompt);
    LocalServerTrust::accept(*prompt);
    SquadSettings https;
    https.catalogueBase = server.origin() + QStringLiteral("/skills/");

    server.reply("GET", "/skills/squads.json", Reply::json(200, R"({"version":1,"squads":["research-squad"]})"));
    server.reply("GET", "/skills/research-squad/manifest.json", Reply::json(200, manifest("research-squad")));
    // Without a Fetch argument the load makes real requests, which the server records for the
    // header checks below.
    EXPECT_EQ(ids(NBTest::waitFor(SquadCatalog::load(https))), QStringList{QStringLiteral("research-squad")});
    for (const NBFixture::RecordedRequest& request : server.requests()) {
        EXPECT_FALSE(request.header("Authorization")) << request.path.constData();
        EXPECT_FALSE(request.header("Cookie")) << request.path.constData();
    }

    // The index's size limit is 32 KiB exactly; a redirect or another status is no index.
    const QByteArray head = R"({"version":1,"squads":["research-squad"],"pad":")";
    // Pads an index to an exact size in bytes; the 2 stands for the closing quote and brace. The
    // head has 48 bytes, so 32'768 needs 32'718 filler characters.
    const auto padded = [&](qsizetype size) { return head + QByteArray(size - head.size() - 2, 'x') + "\"}"; };
    // The manifest reply registered earlier still applies, so a result of one squad means the
    // index was accepted at exactly the limit; one byte more gives an empty list.
    server.reply("GET", "/skills/squads.json", Reply::json(200, padded(32'768)));
    EXPECT_EQ(NBTest::waitFor(SquadCatalog::load(https)).size(), 1);
    server.reply("GET", "/skills/squads.json", Reply::json(200, padded(32'769)));
    EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(https)).isEmpty());
    // The target of the redirect has a perfectly good index, so the empty result shows that the
    // redirect is not followed.
    server.reply("GET", "/skills/squads.json", Reply::json(302, "").withHeader("Location", "/skills/other.json"));
    server.reply("GET", "/skills/other.json", Reply::json(200, R"({"version":1,"squads":["research-squad"]})"));
    EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(https)).isEmpty());
    server.reply("GET", "/skills/squads.json", Reply::json(500, "{}"));
    EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(https)).isEmpty());

    // A refused connection gives an empty catalogue at once.
    SquadSettings closed;
    // Expects nothing to listen on port 1 of the local machine, so the connection fails at once;
    // the time bound checks that the load ends with it.
    closed.catalogueBase = QStringLiteral("https://127.0.0.1:1/skills/");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(closed)).isEmpty());
    EXPECT_LT(clock.elapsed(), 3000);

    // A load no longer wanted closes the fetch it waits on and comes back empty long before its deadline.
    server.reply("GET", "/skills/squads.json", Reply::json(200, R"({"version":1,"squads":["research-squad"]})"));
    // A held reply keeps the request open with no answer, which leaves the load waiting on this
    // manifest until something ends it. The index has been set to a good one again above, after
    // the status 500.
    Reply held = Reply::json(200, manifest("research-squad"));
    held.held = true;
    server.reply("GET", "/skills/research-squad/manifest.json", held);
    const auto cancellation = std::make_shared<Cancellation>();
    QCoro::Task<QList<SquadTemplate>> loading = SquadCatalog::load(https, cancellation);
    // Waits until the manifest request has reached the server, so that the cancellation hits that
    // fetch and not the index before it.
    ASSERT_TRUE(NBTest::waitUntil([&] { return server.waiting("/skills/research-squad/manifest.json") == 1; }));
    // Restarted here so that the bound below measures the time from the cancellation and not the
    // set-up.
    clock.restart();
    cancellation->cancel();
    // The server must see the connection closed, which shows that the fetch was really ended and
    // its result not merely ignored.
    ASSERT_TRUE(NBTest::waitUntil([&] { return server.abandoned().size() == 1; }));
    EXPECT_EQ(server.abandoned().constFirst().path, "/skills/research-squad/manifest.json");
    EXPECT_TRUE(NBTest::waitFor(std::move(loading)).isEmpty());
    EXPECT_LT(clock.elapsed(), 1000);
    server.releaseHeld();
    // A manifest that misses the deadline is closed as the load returns, not left to run on.
    const qsizetype abandoned = server.abandoned().size();
    // No cancellation is passed this time; the deadline of 500 ms alone must end the load while
    // the manifest is still held.
    EXPECT_TRUE(NBTest::waitFor(SquadCatalog::load(https, nullptr, std::chrono::milliseconds(500))).isEmpty());
    // Polls, because the server may notice the closed connection a little after the load has
    // returned.
    EXPECT_TRUE(NBTest::waitUntil([&] { return server.abandoned().size() == abandoned + 1; }, std::chrono::seconds(3)));
    server.releaseHeld();
}
