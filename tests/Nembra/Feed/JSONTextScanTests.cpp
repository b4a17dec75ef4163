// The scan of a tool's argument text for the members its line shows: wherever it answers, it answers
// what a full parse gives; where a reader could differ, it leaves the text to the full parse.
#include "NBCore/Errors/NBError.h"
#include "Nembra/Feed/JSONTextScan.h"

#include <gtest/gtest.h>

using NBCore::JSONObject;
using NBCore::JSONValue;
using namespace std::string_view_literals;

namespace {

// UTF-16 views, matching the units of a QString. Members under other names are passed over by both
// the scan and the reference parse.
constexpr std::array keys{u"path"sv, u"command"sv, u"taskId"sv};

// The kept keys' string members of a full parse; none when the text is no object.
std::optional<JSONObject> parsed(const QString& text)
{
    try {
        const JSONValue value = JSONValue::parse(text.toUtf8());
        const JSONObject* object = value.objectPtr();
        // An array such as [] parses but has no members to pick, so it ends like a refused text.
        if (!object)
            return std::nullopt;
        JSONObject picked;
        for (const std::u16string_view key : keys) {
            const QString name = QString::fromUtf16(key.data(), qsizetype(key.size()));
            // A kept key with another kind of value is left out instead of failing the text:
            // {"path":7,"command":["ls"]} gives an empty object, which still counts as an answer.
            if (const QString* string = object->stringPtr(name))
                picked.insert(name, *string);
        }
        return picked;
    } catch (const NBCore::DecodeError&) {
        // A refused text becomes an empty optional, which the test can tell apart from an object
        // without kept members.
        return std::nullopt;
    }
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
struct Case {
    const char* name;
    QString text;
    bool answered;
};

class JSONTextScanTable : public ::testing::TestWithParam<Case> {};

TEST_P(JSONTextScanTable, AnswersAsTheFullParseOrNotAtAll)
{
    const Case& c = GetParam();
    const std::optional<JSONObject> scanned = Nembra::JSONTextScan::strings(c.text, keys);
    // Checked in both directions: giving up on a text marked as answerable fails just like
    // answering one that should be left alone.
    EXPECT_EQ(scanned.has_value(), c.answered);
    if (scanned) {
        // The full parse is consulted only when the scan answered, so an invalid text and a valid
        // but doubtful one look the same here.
        const std::optional<JSONObject> full = parsed(c.text);
        ASSERT_TRUE(full) << "the scan took a text the parser refuses";
        // Comparing the serialized objects covers the picked keys and their strings together.
        EXPECT_EQ(JSONValue(*scanned).serialize(), JSONValue(*full).serialize());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JSONTextScanTable,
    ::testing::Values(
        Case{"empty", QStringLiteral("{}"), true},
        Case{"spaced", QStringLiteral(" \n{ \"path\" :\t\"a/b.txt\" }\r\n"), true},
        Case{"skipsTheRest",
             QStringLiteral(R"({"content":"long body with \"quotes\" and \\ and \u00e9","n":-12.5,"ok":true,"none":null,)"
                            R"("nested":{"a":[1,{"b":[]}],"c":"}"},"command":"make -j8","taskId":"T-1"})"),
             true},
        Case{"keptEscapes", QStringLiteral(R"({"command":"echo \"hi\"\n\tdone\/x"})"), true},
        Case{"keptNonString", QStringLiteral(R"({"path":7,"command":["ls"]})"), true},
        Case{"longBody", QStringLiteral(R"({"content":")") + QString(5000, u'x') + QStringLiteral(R"(","path":"p"})"), true},
        Case{"chineseText", QStringLiteral(R"({"path":"文档/说明.md"})"), true},
        // Left to the full parse: it may read these another way, or refuse them.
        Case{"unicodeEscapeKept", QStringLiteral(R"({"path":"\u00e9"})"), false},
        Case{"surrogateKept", QStringLiteral(R"({"path":"😀"})"), false},
        Case{"repeatedKey", QStringLiteral(R"({"path":"a","path":"b"})"), false},
        Case{"repeatedKeyOtherKind", QStringLiteral(R"({"path":"a","path":1})"), false},
        Case{"escapedKey", QStringLiteral(R"({"pa\u0074h":"a"})"), false},
        Case{"exponent", QStringLiteral(R"({"n":1e400,"path":"a"})"), false},
        Case{"longInteger", QStringLiteral(R"({"n":123456789012345678901,"path":"a"})"), false},
        Case{"deep", QString(40, u'[').prepend(QStringLiteral("{\"a\":")) + QString(40, u']') + u'}', false},
        Case{"ideographicSpace", QStringLiteral("\u3000{}"), false},
        // Invalid JSON.
        Case{"array", QStringLiteral("[]"), false},
        Case{"trailingComma", QStringLiteral(R"({"path":"a",})"), false},
        Case{"trailingText", QStringLiteral(R"({"path":"a"} x)"), false},
        Case{"unterminated", QStringLiteral(R"({"path":"a)"), false},
        Case{"rawControl", QStringLiteral("{\"content\":\"a\tb\",\"path\":\"a\"}"), false},
        Case{"badEscape", QStringLiteral(R"({"content":"\x","path":"a"})"), false},
        Case{"shortUnicodeEscape", QStringLiteral(R"({"content":"\u12","path":"a"})"), false},
        Case{"leadingZero", QStringLiteral(R"({"n":012,"path":"a"})"), false},
        Case{"bareWord", QStringLiteral(R"({"n":tru,"path":"a"})"), false},
        Case{"missingColon", QStringLiteral(R"({"path" "a"})"), false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
