/*
 * Turns the JSON of a squad catalogue into checked templates and fetches it within one deadline.
 * The parsing half is built from small readers that hand back a checked value or throw, so a
 * manifest with a single bad member yields no template. The loading half fetches the index, then
 * starts one request per squad id; each child coroutine stores its result in a shared Arrivals
 * object and wakes the load, which waits until all have reported or the timer fires. The second
 * load supplies the first with a network session and a cancellation of its own.
 */
#include "NBCore/SquadCatalog/SquadCatalog.h"

#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Text/DisplayText.h"
#include "NBCore/Time/DeadlineTimer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <memory>

namespace NBCore::SquadCatalog {

namespace {

QRegularExpression wholeMatch(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

bool matchesWhole(const QRegularExpression& expression, const QString& value)
{
    // An invalid pattern counts as no match, so a caller that builds one at run time gets a
    // refusal.
    return expression.isValid() && expression.match(value).hasMatch();
}

// 1 to 48 characters. An id becomes a folder name in the manifest's URL; having no slash and no
// dot, it stays one path segment there.
bool squadID(const QString& value)
{
    static const QRegularExpression expression = wholeMatch(QStringLiteral("[a-z][a-z0-9-]{0,47}"));
    return matchesWhole(expression, value);
}

[[noreturn]] void refuse()
{
    // Since this never returns, callers can dereference a pointer right after the check that led
    // here.
    throw APIError::invalidResponse();
}

// A string member made fit for display, or a refusal.
QString text(const JSONObject& object, JSONKey key, qsizetype limit)
{
    const QString* value = object.stringPtr(key);
    const std::optional<QString> fit = value ? displayText(*value, limit) : std::nullopt;
    if (!fit)
        refuse();
    return *fit;
}

// Unlike `text`, this hands the value on as it stands, even when empty, so the caller has to check
// the content.
QString string(const JSONObject& object, JSONKey key)
{
    const QString* value = object.stringPtr(key);
    if (!value)
        refuse();
    return *value;
}

// An object that holds no key outside `keys`; which of them are required is checked by the caller.
const JSONObject& object(const JSONValue* value, std::initializer_list<QStringView> keys)
{
    // The returned reference points into the parsed document, which must outlive it; `parse` keeps
    // the document in a local for that reason.
    const JSONObject* found = value ? value->objectPtr() : nullptr;
    if (!found)
        refuse();
    // An unknown key refuses the object instead of being skipped, so a misspelt optional member
    // such as "option" for "options" cannot go unnoticed.
    for (const auto& [key, member] : *found)
        if (std::find(keys.begin(), keys.end(), QStringView(key)) == keys.end())
            refuse();
    return *found;
}

const JSONArray& array(const JSONObject& object, JSONKey key)
{
    // An empty array passes; whether it may be empty is the caller's rule.
    const JSONValue* value = object.find(key);
    const JSONArray* found = value ? value->arrayPtr() : nullptr;
    if (!found)
        refuse();
    return *found;
}

QList<SquadTemplate::Field> fields(const JSONArray& elements, bool development)
{
    QList<SquadTemplate::Field> result;
    QSet<QString> seen;
    for (const JSONValue& element : elements) {
        const JSONObject& field = object(&element, {u"key", u"label", u"options"});
        const QString key = string(field, u"key");
        // The set of keys is closed and each may occur once.
        if ((key != QLatin1String("name") && key != QLatin1String("repository") && key != QLatin1String("model"))
            || seen.contains(key))
            refuse();
        seen.insert(key);
        SquadTemplate::Field parsed{key, text(field, u"label", 64), {}};
        // Only "model" may carry options: 1 to 64 distinct, valid names. Without the member the
        // list stays empty, which `deploymentPrompt` reads as "any valid model name".
        if (field.contains(u"options")) {
            const JSONArray& options = array(field, u"options");
            if (key != QLatin1String("model") || options.isEmpty() || options.size() > 64)
                refuse();
            for (const JSONValue& option : options) {
                const QString* model = option.stringPtr();
                if (!model || !modelName(*model) || parsed.options.contains(*model))
                    refuse();
                parsed.options.append(*model);
            }
        }
        result.append(parsed);
    }
    // "name" is required, "model" is optional, and "repository" must be there exactly when the
    // squad is a development one: a plain squad with it is refused, just as a development squad
    // without it.
    if (!seen.contains(QStringLiteral("name")) || seen.contains(QStringLiteral("repository")) != development)
        refuse();
    return result;
}

// An unknown role gives an empty string. Skill names have passed `squadID` and so are not empty,
// which makes the comparison in `agents` fail for any role outside this table.
QString developmentSkill(const QString& role)
{
    static const QHash<QString, QString> skills{
        {QStringLiteral("leader"), QStringLiteral("dev-squad-leader")},
        {QStringLiteral("developer"), QStringLiteral("dev-squad-developer")},
        {QStringLiteral("reviewer"), QStringLiteral("dev-squad-reviewer")},
        {QStringLiteral("tester"), QStringLiteral("dev-squad-tester")},
    };
    return skills.value(role);
}

struct Skill {
    QString name;
    QString path;
};

QHash<QString, Skill> skills(const JSONArray& elements)
{
    // Keyed by role, one skill each. For the name "dev-squad-tester" the path
    // "v2/dev-squad-tester/SKILL.md" passes; "v0/dev-squad-tester/SKILL.md" or a folder of another
    // name is refused.
    QHash<QString, Skill> table;
    for (const JSONValue& element : elements) {
        const JSONObject& skill = object(&element, {u"role", u"name", u"path"});
        const QString role = string(skill, u"role");
        const QString name = string(skill, u"name");
        const QString path = string(skill, u"path");
        // The name matched the id pattern first, so it holds no character that means anything to the pattern.
        if (table.contains(role) || !squadID(name) || !matches(path, QStringLiteral("v[1-9][0-9]*/") + name + QStringLiteral("/SKILL\\.md")))
            refuse();
        table.insert(role, Skill{name, path});
    }
    return table;
}

QList<SquadTemplate::Agent> agents(const JSONArray& elements, const QHash<QString, Skill>& skillTable, bool development)
{
    static const QRegularExpression rolePattern = wholeMatch(QStringLiteral("[a-z][a-z0-9-]{0,30}"));
    QList<SquadTemplate::Agent> result;
    QSet<QString> roles;
    for (const JSONValue& element : elements) {
        const JSONObject& agent = object(&element, {u"role", u"title", u"runtime"});
        if (agent.string(u"runtime") != QLatin1String("codex"))
            refuse();
        const QString role = string(agent, u"role");
        if (!matchesWhole(rolePattern, role) || roles.contains(role))
            refuse();
        roles.insert(role);
        const QString title = text(agent, u"title", 64);
        // Each agent must find a skill under its own role, and in a development squad that skill
        // must also be the one fixed for the role.
        const auto skill = skillTable.constFind(role);
        if (skill == skillTable.constEnd() || (development && developmentSkill(role) != skill->name))
            refuse();
        result.append(SquadTemplate::Agent{role, title, skill->name, skill->path});
    }
    // `deploymentPrompt` names the member "<team>-leader" as the one in charge, so a squad without
    // this role could not be deployed.
    if (!roles.contains(QStringLiteral("leader")))
        refuse();
    return result;
}

// Gives no result: it returns when the list fits the kind of squad and throws otherwise. A plain
// squad may ask for no connection, a development squad for exactly one, GitHub with its credential
// taken through secure input.
void connections(const JSONArray& mcps, bool development)
{
    if (!development) {
        if (!mcps.isEmpty())
            refuse();
        return;
    }
    if (mcps.size() != 1)
        refuse();
    const JSONObject& connection = object(&mcps.first(), {u"name", u"secureInput"});
    if (connection.string(u"name") != QLatin1String("github"))
        refuse();
    const JSONObject& secureInput = object(connection.find(u"secureInput"), {u"provider"});
    if (secureInput.string(u"provider") != QLatin1String("github"))
        refuse();
}

} // namespace

bool matches(const QString& value, const QString& pattern)
{
    // Compiles the pattern on every call, for patterns put together at run time; the fixed ones
    // below are compiled once and kept.
    return matchesWhole(wholeMatch(pattern), value);
}

bool teamName(const QString& value)
{
    // The optional group lets a single letter pass and makes a longer name end in a letter or
    // digit. "dev-team-1" just fits: 1 + 8 + 1 = 10 characters; "dev-" fails.
    static const QRegularExpression expression = wholeMatch(QStringLiteral("[a-z](?:[a-z0-9-]{0,8}[a-z0-9])?"));
    return matchesWhole(expression, value);
}

bool modelName(const QString& value)
{
    static const QRegularExpression expression = wholeMatch(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}"));
    return matchesWhole(expression, value);
}

QStringList ids(QByteArrayView index)
{
    const std::optional<JSONObject> root = JSONValue::parse(index).object();
    if (!root)
        throw DecodeError(QStringLiteral("squads.json：顶层不是对象"));
    if (root->number(u"version") != 1.0)
        refuse();
    const JSONArray& squads = array(*root, u"squads");
    QStringList result;
    // The cut comes before the filter, so bad entries use up places: 20 entries with two bad ones
    // among the first 16 give at most 14 ids. The minimum is needed because `first` must not be
    // asked for more than the list holds.
    for (const JSONValue& entry : squads.first(std::min<qsizetype>(squads.size(), 16))) {
        const QString* id = entry.stringPtr();
        if (id && squadID(*id) && !result.contains(*id))
            result.append(*id);
    }
    return result;
}

SquadTemplate parse(QByteArrayView manifest, const QString& id)
{
    static const QRegularExpression versionPattern = wholeMatch(QStringLiteral("1\\.[0-9]+\\.[0-9]+"));
    // Every reference taken below points into this value, so it has to live until the template is
    // built.
    const JSONValue document = JSONValue::parse(manifest);
    if (!squadID(id))
        refuse();
    const JSONObject& root = object(&document, {u"version", u"team", u"form", u"agents", u"skills", u"mcps"});
    SquadTemplate result;
    result.id = id;
    result.version = string(root, u"version");
    if (!matchesWhole(versionPattern, result.version))
        refuse();
    const JSONObject& team = object(root.find(u"team"), {u"name"});
    result.name = string(team, u"name");
    if (!teamName(result.name))
        refuse();
    const JSONObject& form = object(root.find(u"form"), {u"title", u"description", u"submitLabel", u"fields"});
    result.title = text(form, u"title", 160);
    result.description = text(form, u"description", 160);
    result.submitLabel = text(form, u"submitLabel", 32);
    const JSONArray& formFields = array(form, u"fields");
    const JSONArray& agentList = array(root, u"agents");
    if (agentList.isEmpty() || agentList.size() > 12)
        refuse();
    const JSONArray& skillList = array(root, u"skills");
    // Roles are unique in both lists and every agent looks up its own, so equal sizes mean that no
    // skill is left without an agent.
    if (skillList.size() != agentList.size())
        refuse();
    const JSONArray& mcps = array(root, u"mcps");
    const bool development = result.development();
    // Four agents with distinct roles, each of which must be in the table of `developmentSkill`,
    // can only be leader, developer, reviewer and tester.
    if (development && agentList.size() != 4)
        refuse();
    connections(mcps, development);
    result.fields = fields(formFields, development);
    result.agents = agents(agentList, skills(skillList), development);
    return result;
}

std::optional<QString> repository(const QString& text, const SquadSettings& settings)
{
    static const QRegularExpression form =
        wholeMatch(QStringLiteral("[A-Za-z0-9][A-Za-z0-9_.-]{0,99}/[A-Za-z0-9_.-]{1,100}"));
    QString value = text.trimmed();
    if (value.toLower().startsWith(settings.codeHostPrefix.toLower()))
        value.remove(0, settings.codeHostPrefix.size());
    if (value.endsWith(u'/'))
        value.chop(1);
    // The pattern allows dots in the repository's name, so the names "." and ".." have to be ruled
    // out separately.
    if (!matchesWhole(form, value) || value.endsWith(QLatin1String("/.")) || value.endsWith(QLatin1String("/..")))
        return std::nullopt;
    return value;
}

namespace {

// What the children of one load report to it. Results after the load has returned are dropped.
class Arrivals : public QObject {
    Q_OBJECT
public:
    bool over = false;
    std::optional<QStringList> index;
    // Tells a failed index (done, but `index` empty) from one still on its way.
    bool indexDone = false;
    // A failed manifest is entered too, with no template, so the size counts reports and not
    // successes.
    QList<std::pair<qsizetype, std::optional<SquadTemplate>>> manifests;

signals:
    void arrived();
};

// The parameters are taken by value because this coroutine can outlive the load that started it;
// references would then dangle.
QCoro::Task<void> fetchIndex(Fetch fetch, QUrl url, std::shared_ptr<Arrivals> arrivals)
{
    std::optional<QStringList> found;
    try {
        found = ids(co_await fetch(url));
    } catch (...) {
    }
    // Checked after the wait, as the load may have returned meanwhile. The result is stored before
    // the signal because the waiting load reads it on waking.
    if (arrivals->over)
        co_return;
    arrivals->index = std::move(found);
    arrivals->indexDone = true;
    emit arrivals->arrived();
}

// `position` is the squad's place in the index, kept because manifests arrive in any order.
QCoro::Task<void> fetchManifest(Fetch fetch, QUrl url, QString id, qsizetype position, std::shared_ptr<Arrivals> arrivals)
{
    std::optional<SquadTemplate> found;
    try {
        found = parse(co_await fetch(url), id);
    } catch (...) {
    }
    if (arrivals->over)
        co_return;
    arrivals->manifests.append({position, std::move(found)});
    emit arrivals->arrived();
}

} // namespace

QCoro::Task<QList<SquadTemplate>> load(Fetch fetch, SquadSettings settings, std::chrono::milliseconds deadline)
{
    const QUrl base(settings.catalogueBase);
    if (settings.catalogueBase.isEmpty() || !base.isValid())
        co_return {};
    auto arrivals = std::make_shared<Arrivals>();
    // One deadline for the whole catalogue, index and manifests alike, on a clock that goes on while the
    // machine sleeps.
    bool timedOut = false;
    // The timer shares the children's signal so that one wait covers both. It may hold `timedOut`
    // by reference: declared later, it is destroyed first.
    DeadlineTimer timer(QDateTime::currentDateTime().addMSecs(deadline.count()), [&timedOut, arrivals] {
        timedOut = true;
        emit arrivals->arrived();
    });

    // Resolving replaces whatever follows the last slash of the base, so the base must end in "/":
    // "/skills/" gives "/skills/squads.json".
    fetchIndex(fetch, base.resolved(QUrl(QStringLiteral("squads.json"))), arrivals);
    // The flags are tested before each wait, since a fetch may finish before anyone listens and
    // its signal would be missed.
    while (!arrivals->indexDone && !timedOut)
        co_await qCoro(arrivals.get(), &Arrivals::arrived);
    const QStringList squads = arrivals->index.value_or(QStringList());
    if (timedOut || squads.isEmpty()) {
        arrivals->over = true;
        co_return {};
    }

    // All requests are started before the first wait, so a slow manifest does not hold up the
    // others.
    for (qsizetype position = 0; position < squads.size(); ++position)
        fetchManifest(fetch, base.resolved(QUrl(squads[position] + QStringLiteral("/manifest.json"))), squads[position],
                      position, arrivals);
    // At the deadline the wait ends with what has arrived, and those templates are still returned.
    while (arrivals->manifests.size() < squads.size() && !timedOut)
        co_await qCoro(arrivals.get(), &Arrivals::arrived);
    arrivals->over = true;

    auto manifests = arrivals->manifests;
    // Positions are distinct, so comparing them alone settles the order.
    std::sort(manifests.begin(), manifests.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<SquadTemplate> result;
    for (const auto& [position, squad] : manifests)
        if (squad)
            result.append(*squad);
    co_return result;
}

QCoro::Task<QList<SquadTemplate>> load(SquadSettings settings, std::shared_ptr<Cancellation> cancellation,
                                       std::chrono::milliseconds deadline)
{
    // Every fetch of this load ends when the load returns, at its deadline at the latest, or when the
    // caller cancels: the session goes with its last request.
    const auto fetches = std::make_shared<Cancellation>();
    if (cancellation) {
        // Cancellation passes one way: the caller's ends these fetches, while ending them leaves
        // the caller's object as it was.
        QObject::connect(cancellation.get(), &Cancellation::cancelledChanged, fetches.get(), &Cancellation::cancel);
        // The connection only hears of later changes, so a cancellation made earlier is passed on
        // by hand.
        if (cancellation->cancelled())
            fetches->cancel();
    }
    // The skills site is not the deployment: a session of its own, so that no token or cookie of the
    // account goes there.
    auto session = std::make_shared<NetworkSession>(NetworkSession::Limits{std::chrono::seconds(8), std::chrono::seconds(8)});
    Fetch fetch = [session, fetches](QUrl url) -> QCoro::Task<QByteArray> {
        // Captures live in the lambda object, not in the coroutine's frame; this copy keeps the
        // session alive across the wait even if the lambda is gone.
        auto keep = session;
        HTTPRequest request;
        request.cancellation = fetches;
        request.url = url.toEncoded();
        request.noStore = true;
        request.bodyLimit = 32'768;
        const HTTPReply reply = co_await keep->send(std::move(request));
        // The error goes no further than the child coroutine, which reports it as a missing index
        // or manifest.
        if (reply.status != 200 || reply.url != url)
            throw APIError::invalidResponse();
        co_return reply.body;
    };
    QList<SquadTemplate> templates = co_await load(std::move(fetch), std::move(settings), deadline);
    fetches->cancel();
    co_return templates;
}

} // namespace NBCore::SquadCatalog

#include "SquadCatalog.moc"
