/*
 * Tests the secure input ticket from decoding through checking to the texts shown for it. Two
 * builders supply tickets that pass the check, one for a model connection and one for an MCP
 * connection, and most table rows alter such a ticket in one respect and state the expected
 * verdict. The check is always given the same requested id and user, so a ticket for another
 * request or recipient must be refused. Further tests cover expiry times, the server addresses
 * that may take secure input, and the whole-string pattern matching of SquadCatalog.
 */
#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/SecureInput/SecureInputTicket.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace NBCore;

namespace {

// The id and user that check() is told to expect; the builder copies both into the ticket, and the
// rows that alter either one are refused.
const QString requestedID = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString user = QStringLiteral("@alice:hs");

// Returns a new ticket by value, so a test can change it without affecting the next one. The
// status is not set here; tests that depend on it assign it themselves.
SecureInputTicket openAITicket()
{
    SecureInputTicket ticket;
    ticket.id = requestedID;
    ticket.recipient = user;
    ticket.provider = QStringLiteral("openai");
    ticket.name = QStringLiteral("openai-main");
    ticket.target = QStringLiteral("模型连接");
    ticket.endpoint = QStringLiteral("https://api.openai.com/v1");
    ticket.expiresAt = QStringLiteral("2030-01-01T00:00:00Z");
    ticket.model = QStringLiteral("gpt-4.1");
    return ticket;
}

// Starts from the model ticket, so id, recipient, name, target and expiry are the same in both.
SecureInputTicket mcpTicket()
{
    SecureInputTicket ticket = openAITicket();
    ticket.provider = QStringLiteral("mcp");
    ticket.endpoint = QStringLiteral("https://mcp.example.org/sse");
    ticket.credentialType = QStringLiteral("bearer");
    // An MCP ticket must not carry a model: the row that puts "m" back is refused.
    ticket.model.reset();
    return ticket;
}

// Turns the exception of check() into a bool for the table. Only APIError is caught, so another
// exception type escapes and fails the test instead of counting as a refusal.
bool passes(const SecureInputTicket& ticket)
{
    try {
        ticket.check(requestedID, user);
        return true;
    } catch (const APIError& error) {
        // A refusal must also have the right kind; a different one is reported here even when the
        // row expects false.
        EXPECT_EQ(error.kind(), APIError::Kind::InvalidResponse);
        return false;
    }
}

} // namespace

TEST(SecureInputTicket, Decoding)
{
    // A null optional member decodes as absent, and a member the type does not know, such as
    // "unknown", is ignored rather than refused.
    const SecureInputTicket ticket = Decoding::decode<SecureInputTicket>(NBTest::json(R"({
        "id": "0123456789abcdef0123456789abcdef", "recipient": "@alice:hs", "provider": "mcp",
        "name": "github", "target": "t", "endpoint": "https://x/", "expiresAt": "2030-01-01T00:00:00Z",
        "model": null, "credentialType": "basic", "status": "conflict", "publicKey": "AAAA",
        "display": {"title": "标题", "submitLabel": null}, "unknown": 1})"));
    EXPECT_EQ(ticket.status, SecureInputTicket::Status::Conflict);
    EXPECT_EQ(ticket.credentialType, QStringLiteral("basic"));
    EXPECT_FALSE(ticket.model);
    ASSERT_TRUE(ticket.display);
    EXPECT_EQ(ticket.display->title, QStringLiteral("标题"));
    EXPECT_FALSE(ticket.display->submitLabel);
    // The static label knows the status but not the provider, so it gives the general conflict
    // wording even though this ticket is an MCP one; statusLabel() on the ticket words that case
    // differently.
    EXPECT_EQ(SecureInputTicket::label(ticket.status), QStringLiteral("存在同名连接，原连接保留"));

    // Left without its closing brace on purpose, so that a row can append further members and
    // close the object itself.
    const char* base = R"({"id":"a","recipient":"b","provider":"c","name":"d","target":"e","endpoint":"f",
                          "expiresAt":"g")";
    // The first row closes the object with no status, which shows that status is required. The
    // next two show that it is matched by exact spelling, "Pending" with a capital being refused,
    // and that an unknown status has no fallback. A wrong type in an optional member refuses the
    // whole ticket, unlike null. The last row is complete except for the id.
    const std::string refused[] = {
        std::string(base) + "}",
        std::string(base) + R"(,"status":"Pending"})",
        std::string(base) + R"(,"status":"expired"})",
        std::string(base) + R"(,"status":"pending","model":1})",
        std::string(base) + R"(,"status":"pending","display":"x"})",
        std::string(base) + R"(,"status":"pending","display":{"title":2}})",
        R"({"recipient":"b","provider":"c","name":"d","target":"e","endpoint":"f","expiresAt":"g","status":"saved"})",
    };
    for (const std::string& text : refused)
        EXPECT_THROW(Decoding::decode<SecureInputTicket>(NBTest::json(text.c_str())), DecodeError) << text;
    // The counterpart of the refused rows: the same base with a known status decodes, so their
    // failures come from what was appended and not from the base.
    EXPECT_NO_THROW(Decoding::decode<SecureInputTicket>(NBTest::json((std::string(base) + R"(,"status":"saved"})").c_str())));
}

TEST(SecureInputTicket, Check)
{
    using Change = std::function<void(SecureInputTicket&)>;
    struct Case {
        const char* what;
        // Holds the builder rather than a ticket, so the loop makes a fresh one for the row and no
        // change carries over.
        std::function<SecureInputTicket()> make;
        Change change;
        bool passes;
    };
    // The changes in the table capture this by reference, so it must be declared before them and
    // outlive the loop that runs them.
    auto text = [](const char* value) { return QString::fromUtf8(value); };
    // Fixed providers need their exact endpoint, including letter case and final slash, while an
    // MCP endpoint may be any http or https address with a host and without user part, query or
    // fragment. A lone "?" passes but a lone "#" does not, and "@" matters only before the path.
    // An expiry in the past passes as well: check() looks at the form of the time, not at the
    // clock.
    const Case cases[] = {
        {"openai as sent", openAITicket, [](SecureInputTicket&) {}, true},
        {"another id", openAITicket, [](SecureInputTicket& t) { t.id = QStringLiteral("0123456789abcdef0123456789abcdee"); }, false},
        {"another recipient", openAITicket, [](SecureInputTicket& t) { t.recipient = QStringLiteral("@bob:hs"); }, false},
        {"openai trailing slash", openAITicket, [&](SecureInputTicket& t) { t.endpoint = text("https://api.openai.com/v1/"); }, false},
        {"openai upper-case host", openAITicket, [&](SecureInputTicket& t) { t.endpoint = text("https://API.openai.com/v1"); }, false},
        {"bailian", openAITicket, [&](SecureInputTicket& t) {
             t.provider = text("bailian");
             t.endpoint = text("https://dashscope.aliyuncs.com/compatible-mode/v1");
         }, true},
        {"github", openAITicket, [&](SecureInputTicket& t) {
             t.provider = text("github");
             t.endpoint = text("https://api.githubcopilot.com/mcp/");
             t.model.reset();
         }, true},
        {"github without final slash", openAITicket, [&](SecureInputTicket& t) {
             t.provider = text("github");
             t.endpoint = text("https://api.githubcopilot.com/mcp");
             t.model.reset();
         }, false},
        {"github with a model", openAITicket, [&](SecureInputTicket& t) {
             // The model is left alone here, so "gpt-4.1" from the builder is still present and is
             // what refuses the ticket; the same change with the model reset passes above.
             t.provider = text("github");
             t.endpoint = text("https://api.githubcopilot.com/mcp/");
         }, false},
        {"github with an empty model", openAITicket, [&](SecureInputTicket& t) {
             t.provider = text("github");
             t.endpoint = text("https://api.githubcopilot.com/mcp/");
             // A model that is present but empty counts as no model, so this passes just like the
             // reset one.
             t.model = QString();
         }, true},
        {"provider in capitals", openAITicket, [&](SecureInputTicket& t) { t.provider = text("OpenAI"); }, false},
        {"unknown provider", openAITicket, [&](SecureInputTicket& t) { t.provider = text("azure"); }, false},
        {"openai without model", openAITicket, [](SecureInputTicket& t) { t.model.reset(); }, false},
        {"openai with a bad model", openAITicket, [&](SecureInputTicket& t) { t.model = text("-gpt"); }, false},
        {"mcp as sent", mcpTicket, [](SecureInputTicket&) {}, true},
        {"mcp http in capitals", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("HTTP://10.0.0.5:8080/mcp"); }, true},
        {"mcp ftp", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("ftp://host/x"); }, false},
        {"mcp empty host", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("http:///x"); }, false},
        {"mcp no authority", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("http:host"); }, false},
        {"mcp user", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://u@host/x"); }, false},
        {"mcp empty user", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://@host/x"); }, false},
        {"mcp password", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://:p@host/x"); }, false},
        {"mcp @ in the path", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://host/@x"); }, true},
        {"mcp query", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://host/x?a=1"); }, false},
        {"mcp lone ?", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://host/x?"); }, true},
        {"mcp lone #", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://host/x#"); }, false},
        {"mcp fragment", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://host/x#f"); }, false},
        {"mcp space", mcpTicket, [&](SecureInputTicket& t) { t.endpoint = text("https://ho st/x"); }, false},
        {"mcp api-key", mcpTicket, [&](SecureInputTicket& t) { t.credentialType = text("api-key"); }, true},
        {"mcp basic", mcpTicket, [&](SecureInputTicket& t) { t.credentialType = text("basic"); }, true},
        {"mcp Bearer", mcpTicket, [&](SecureInputTicket& t) { t.credentialType = text("Bearer"); }, false},
        {"mcp no credential type", mcpTicket, [](SecureInputTicket& t) { t.credentialType.reset(); }, false},
        {"mcp with a model", mcpTicket, [&](SecureInputTicket& t) { t.model = text("m"); }, false},
        {"name of 128", openAITicket, [](SecureInputTicket& t) { t.name = QString(128, QLatin1Char('a')); }, true},
        {"name of 129", openAITicket, [](SecureInputTicket& t) { t.name = QString(129, QLatin1Char('a')); }, false},
        {"name starting with _", openAITicket, [&](SecureInputTicket& t) { t.name = text("_a"); }, false},
        {"name starting with .", openAITicket, [&](SecureInputTicket& t) { t.name = text(".a"); }, false},
        {"name starting with -", openAITicket, [&](SecureInputTicket& t) { t.name = text("-a"); }, false},
        {"name with a trailing line feed", openAITicket, [&](SecureInputTicket& t) { t.name = text("a\n"); }, false},
        {"name a_b.c-d", openAITicket, [&](SecureInputTicket& t) { t.name = text("a_b.c-d"); }, true},
        {"target of 256 scalars", openAITicket, [](SecureInputTicket& t) { t.target = QString(256, QChar(0x4E2D)); }, true},
        {"target of 256 astral scalars", openAITicket, [](SecureInputTicket& t) {
             // U+1F600 takes two UTF-16 units, so 256 of them make a QString of size 512. The
             // ticket still passes, which shows that the limit of 256 counts Unicode scalars and
             // not size().
             t.target.clear();
             for (int i = 0; i < 256; ++i)
                 t.target += QString::fromUcs4(U"\U0001F600", 1);
         }, true},
        {"target of 257", openAITicket, [](SecureInputTicket& t) { t.target = QString(257, QLatin1Char('x')); }, false},
        {"target of spaces", openAITicket, [&](SecureInputTicket& t) { t.target = text("   "); }, true},
        {"empty target", openAITicket, [](SecureInputTicket& t) { t.target.clear(); }, false},
        {"target with a tab", openAITicket, [&](SecureInputTicket& t) { t.target = text("a\tb"); }, false},
        {"target with a line feed", openAITicket, [&](SecureInputTicket& t) { t.target = text("a\nb"); }, false},
        {"target with a zero-width joiner", openAITicket, [&](SecureInputTicket& t) { t.target = text("a\u200Db"); }, false},
        {"expiry with fraction and offset", openAITicket, [&](SecureInputTicket& t) { t.expiresAt = text("2030-01-01T00:00:00.250+08:00"); }, true},
        {"expiry in the past", openAITicket, [&](SecureInputTicket& t) { t.expiresAt = text("2001-01-01T00:00:00Z"); }, true},
        {"expiry date alone", openAITicket, [&](SecureInputTicket& t) { t.expiresAt = text("2030-01-01"); }, false},
        {"expiry with a space", openAITicket, [&](SecureInputTicket& t) { t.expiresAt = text("2030-01-01 00:00:00Z"); }, false},
        {"expiry without zone", openAITicket, [&](SecureInputTicket& t) { t.expiresAt = text("2030-01-01T00:00:00"); }, false},
        {"expiry month 13", openAITicket, [&](SecureInputTicket& t) { t.expiresAt = text("2030-13-01T00:00:00Z"); }, false},
    };
    for (const Case& c : cases) {
        // The change goes onto a ticket that would pass untouched, so a refusal can be traced to
        // that change.
        SecureInputTicket ticket = c.make();
        c.change(ticket);
        EXPECT_EQ(passes(ticket), c.passes) << c.what;
    }

    // The fixed hosts are settings: another host makes the default endpoint foreign.
    SecureInputProviderHosts hosts;
    hosts.openAI = QStringLiteral("llm.internal");
    EXPECT_THROW(openAITicket().check(requestedID, user, hosts), APIError);
    // With the host replaced, the endpoint must follow it while the scheme and the path /v1 stay
    // as they were.
    SecureInputTicket internal = openAITicket();
    internal.endpoint = QStringLiteral("https://llm.internal/v1");
    EXPECT_NO_THROW(internal.check(requestedID, user, hosts));
}

TEST(SecureInputTicket, Expiration)
{
    SecureInputTicket ticket = openAITicket();
    // 08:00:00.250 at offset +08:00 is 00:00:00.250 UTC; the expected value has the 250 ms, so the
    // fraction must not be dropped.
    ticket.expiresAt = QStringLiteral("2030-01-01T08:00:00.250+08:00");
    ASSERT_TRUE(ticket.expiration());
    EXPECT_EQ(*ticket.expiration(), QDateTime(QDate(2030, 1, 1), QTime(0, 0, 0, 250), Qt::UTC));
    // A negative offset is added to reach UTC: 00:00 at -01:30 is 01:30 UTC on the same day. The
    // half hour catches code that reads only the hours of the offset.
    ticket.expiresAt = QStringLiteral("2030-01-01T00:00:00-01:30");
    EXPECT_EQ(*ticket.expiration(), QDateTime(QDate(2030, 1, 1), QTime(1, 30), Qt::UTC));
}

TEST(SecureInputTicket, AcceptsSecureInput)
{
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://192.168.1.10", true},
        {"https://example.org:8443/nb", true},
        {"http://localhost", true},
        {"http://LocalHost:18080", true},
        {"http://127.0.0.1:18080", true},
        {"http://[::1]:8448", true},
        {"http://[::1]", true},
        {"http://127.0.0.2", false},
        {"http://192.168.1.10", false},
        {"http://example.org", false},
        {"http://localhost.example.org", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acceptsSecureInput(ServerAddress(QString::fromUtf8(c.address))), c.accepted) << c.address;
}

TEST(SquadCatalog, WholeMatch)
{
    // With the pattern "a|ab" the first branch already matches the "a" of "ab", so the
    // whole-string condition has to cover the alternation as a group. Anchors placed around it
    // without a group would let "abc" through by its first branch.
    EXPECT_TRUE(SquadCatalog::matches("ab", "a|ab"));
    EXPECT_FALSE(SquadCatalog::matches("abc", "a|ab"));
    // In Perl-style patterns a plain "$" also matches before a final line feed, so an id with "\n"
    // behind it is the case that tells a true end anchor from "$".
    EXPECT_FALSE(SquadCatalog::matches("0123456789abcdef0123456789abcdef\n", "[a-f0-9]{32}"));
    EXPECT_FALSE(SquadCatalog::matches("0123456789ABCDEF0123456789abcdef", "[a-f0-9]{32}"));
    // A pattern that does not compile gives false, neither a match nor an exception.
    EXPECT_FALSE(SquadCatalog::matches("x", "("));
    EXPECT_TRUE(SquadCatalog::teamName("a"));
    // Ten characters is the longest team name, eleven is refused, and a hyphen may not come last.
    EXPECT_TRUE(SquadCatalog::teamName("abcdefghij"));
    EXPECT_FALSE(SquadCatalog::teamName("abcdefghijk"));
    EXPECT_FALSE(SquadCatalog::teamName("ab-"));
    // Model names may contain slash, colon, dot and hyphen; the empty name and one of 129
    // characters are refused.
    EXPECT_TRUE(SquadCatalog::modelName("qwen/qwen3:32b-a.1"));
    EXPECT_FALSE(SquadCatalog::modelName(""));
    EXPECT_FALSE(SquadCatalog::modelName(QString(129, QLatin1Char('m'))));
}

TEST(SecureInputTicket, CardTextsUseFitSuggestionsOnly)
{
    // No display is set yet, so these are the built-in texts; the description depends on the
    // provider, the others shown here do not come from the ticket's data.
    SecureInputTicket ticket = openAITicket();
    EXPECT_EQ(ticket.title(), QStringLiteral("安全输入"));
    EXPECT_EQ(ticket.description(), QStringLiteral("用于配置模型连接。"));
    EXPECT_EQ(ticket.label(), QStringLiteral("凭证"));
    EXPECT_EQ(ticket.placeholder(), QStringLiteral("输入凭证"));
    EXPECT_EQ(ticket.submitLabel(), QStringLiteral("保存"));
    EXPECT_EQ(mcpTicket().description(), QStringLiteral("用于更新此 MCP 连接的后端认证。"));
    SecureInputTicket github = openAITicket();
    github.provider = QStringLiteral("github");
    EXPECT_EQ(github.description(), QStringLiteral("用于授权 GitHub 连接。"));

    // A title is trimmed first and then judged. One that is blank, longer than 64 scalars or
    // contains a control or zero-width character is dropped whole for the default text, not
    // shortened or cleaned. The emoji row has 128 UTF-16 units and still fits, so scalars are
    // counted here too.
    const struct {
        const char* name;
        std::optional<QString> title;
        QString shown;
    } titles[] = {
        {"trimmed", QStringLiteral("  OpenAI 密钥 \n"), QStringLiteral("OpenAI 密钥")},
        {"64 scalars", QString(64, u'密'), QString(64, u'密')},
        {"65 scalars", QString(65, u'密'), QStringLiteral("安全输入")},
        {"64 scalars beyond the BMP", QString::fromUcs4(std::u32string(64, U'😀').c_str(), 64), QString::fromUcs4(std::u32string(64, U'😀').c_str(), 64)},
        {"a tab", QStringLiteral("a\tb"), QStringLiteral("安全输入")},
        {"a zero-width joiner", QStringLiteral("a\u200Db"), QStringLiteral("安全输入")},
        {"blank", QStringLiteral("   "), QStringLiteral("安全输入")},
        {"absent", std::nullopt, QStringLiteral("安全输入")},
    };
    for (const auto& c : titles) {
        // Display is filled by position, with the title first, so a change in the order of its
        // members would move these values to other texts.
        ticket.display = SecureInputTicket::Display{c.title, {}, {}, {}, {}};
        EXPECT_EQ(ticket.title(), c.shown) << c.name;
    }
    // Suggestions are judged one by one: the description of 161 and the submit label of 17
    // characters fall back to the defaults, while the label of 32 and the placeholder in the same
    // object are still used.
    ticket.display = SecureInputTicket::Display{{}, QString(161, u'x'), QString(32, u'x'), QStringLiteral("sk-…"), QString(17, u'x')};
    EXPECT_EQ(ticket.description(), QStringLiteral("用于配置模型连接。"));
    EXPECT_EQ(ticket.label(), QString(32, u'x'));
    EXPECT_EQ(ticket.placeholder(), QStringLiteral("sk-…"));
    EXPECT_EQ(ticket.submitLabel(), QStringLiteral("保存"));
}

TEST(SecureInputTicket, StatusLabelsAndReceipts)
{
    using Status = SecureInputTicket::Status;
    // The name in the receipt is openai-main for both kinds of ticket, because mcpTicket() starts
    // from openAITicket() and keeps its name.
    const QString head = QStringLiteral("安全输入 · openai-main · ");
    // Saved, cancelled and conflict give a receipt; pending, processing and failed give none,
    // though they still have a label. Conflict is listed for both kinds of ticket because an MCP
    // update words it differently.
    const struct {
        bool mcp;
        Status status;
        QString label;
        std::optional<QString> receipt;
    } cases[] = {
        {false, Status::Saved, QStringLiteral("已保存，待验证"), head + QStringLiteral("已保存，请验证连接。")},
        {false, Status::Cancelled, QStringLiteral("已取消"), head + QStringLiteral("已取消。")},
        {false, Status::Conflict, QStringLiteral("存在同名连接，原连接保留"), head + QStringLiteral("存在同名连接，原连接保留。凭证未保存。")},
        {true, Status::Conflict, QStringLiteral("连接已变化，请重新发起"), head + QStringLiteral("连接已变化，请重新发起。凭证未保存。")},
        {true, Status::Pending, QStringLiteral("等待输入"), std::nullopt},
        {false, Status::Processing, QStringLiteral("正在保存…"), std::nullopt},
        {false, Status::Failed, QStringLiteral("保存失败，请检查配置"), std::nullopt},
    };
    for (const auto& c : cases) {
        SecureInputTicket ticket = c.mcp ? mcpTicket() : openAITicket();
        ticket.status = c.status;
        EXPECT_EQ(ticket.statusLabel(), c.label) << int(c.status);
        EXPECT_EQ(ticket.receipt(), c.receipt) << int(c.status);
    }
    // The builder sets the bearer type, which is not a password; switching to basic makes it one
    // while the ticket stays an MCP update.
    SecureInputTicket basic = mcpTicket();
    EXPECT_FALSE(basic.isPassword());
    basic.credentialType = QStringLiteral("basic");
    EXPECT_TRUE(basic.isPassword() && basic.isMCPUpdate());
    // The same text, with a space and Chinese characters, is valid as a password and invalid as a
    // bearer credential, so valid() depends on the credential type.
    EXPECT_TRUE(basic.valid(QStringLiteral("我的 密码")));
    EXPECT_FALSE(mcpTicket().valid(QStringLiteral("我的 密码")));
}
