/*
 * Checks the JSON layer from text to typed values: JSONValue::parse and serialize, lookups in
 * JSONObject, equality, and the Decoding functions that build structs and ids from a parsed value.
 * Many tests parse a text, compare the result with an expected value, and often write it out and
 * parse it again. Others compare with Qt's own UTF-8 decoding or with a reference parser, above
 * all where the reader works on whole words or shares what it has read. Input that can't be
 * represented has to end in a DecodeError.
 */
#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/JSON/JSONValue.h"
#include "tests/Support/ReferenceJSON.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <type_traits>

using namespace NBCore;
using NBTest::json;

// What a lookup finds is a pointer, and a pointer would pass for a boolean value; texts and null still make values.
static_assert(!std::is_constructible_v<JSONValue, const JSONValue*>);
static_assert(!std::is_constructible_v<JSONValue, const JSONObject*>);
// std::optional converts from whatever its value type can be built from, so it is checked on its
// own.
static_assert(!std::is_constructible_v<std::optional<JSONValue>, const JSONValue*>);
static_assert(!std::is_constructible_v<JSONObject::Member, QString, const JSONValue*>);
// decltype("text") is a reference to an array of characters, not a pointer, so literals are
// checked apart from const char*.
static_assert(std::is_constructible_v<JSONValue, const char*> && std::is_constructible_v<JSONValue, decltype("text")>);
static_assert(std::is_constructible_v<JSONValue, std::nullptr_t> && std::is_constructible_v<JSONValue, bool>);

TEST(JSONValue, DecodesEachKindInOrder)
{
    struct Case {
        const char* text;
        JSONValue::Kind kind;
    };
    // Quotes decide the kind: "1" and "true" inside quotes stay strings. Spaces around a value are
    // ignored.
    const Case cases[] = {
        {"null", JSONValue::Kind::Null},       {"true", JSONValue::Kind::Bool},     {"1", JSONValue::Kind::Number},
        {"\"1\"", JSONValue::Kind::String},    {"{}", JSONValue::Kind::Object},     {"[]", JSONValue::Kind::Array},
        {"  -0 ", JSONValue::Kind::Number},    {"\"true\"", JSONValue::Kind::String},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSONValue::parse(QByteArray(c.text)).kind(), c.kind) << c.text;
    EXPECT_EQ(json("1").number(), 1.0);
    EXPECT_EQ(json("\"1\"").string(), QStringLiteral("1"));
}

TEST(JSONValue, Accessors)
{
    // strings() picks the strings of an array in order, skips the other elements and does not
    // enter nested arrays. A value that is no array gives an empty list, not an error.
    const JSONValue list = json(R"(["a", 1, "b", null, ["c"]])");
    EXPECT_EQ(list.strings(), QStringList({"a", "b"}));
    EXPECT_TRUE(json("\"a\"").strings().isEmpty());
    EXPECT_TRUE(json("null").strings().isEmpty());
    EXPECT_FALSE(json("3").string());
    EXPECT_FALSE(json("[]").object());

    // A member that is null is present: find returns a pointer to a null value, while a missing
    // key gives nullptr. The typed lookups treat null as no value, and the number 1 is not true.
    const JSONObject object = NBTest::jsonObject(R"({"k": null, "t": true, "n": 1})");
    ASSERT_NE(object.find(u"k"), nullptr);
    EXPECT_TRUE(object.find(u"k")->isNull());
    EXPECT_FALSE(object.string(u"k"));
    EXPECT_EQ(object.find(u"missing"), nullptr);
    EXPECT_NE(object, NBTest::jsonObject(R"({"t": true, "n": 1})"));
    EXPECT_TRUE(object.isTrue(u"t"));
    EXPECT_FALSE(object.isTrue(u"n"));
    EXPECT_FALSE(object.hasNonNull(u"k"));
}

TEST(JSONValue, Equality)
{
    // The order of keys does not matter and that of array elements does. Numbers compare by value,
    // so 1 equals 1.0 and 0 equals -0, but values of different kinds are never equal.
    EXPECT_EQ(json(R"({"a": 1, "b": [true, "x"]})"), json(R"({"b": [true, "x"], "a": 1.0})"));
    EXPECT_NE(json("[1, 2]"), json("[2, 1]"));
    EXPECT_NE(json("1"), json("true"));
    EXPECT_NE(json("\"true\""), json("true"));
    EXPECT_EQ(json("0"), json("-0"));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_NE(json("null"), json("{}"));
}

TEST(JSONValue, WritesIntegersAsIntegers)
{
    struct Case {
        JSONValue value;
        const char* written;
    };
    // Whole numbers are written without a fraction, and negative zero as "0"; 1e300 is whole too
    // but far beyond qint64 and keeps its exponent. Control characters are escaped, while slashes
    // and Chinese characters are written as they are. Members come out sorted by key, so {"b",
    // "a"} is written with "a" first.
    const Case cases[] = {
        {JSONValue(1700000000123.0), "1700000000123"},
        {JSONValue(2.5), "2.5"},
        {JSONValue(1), "1"},
        {JSONValue(-0.0), "0"},
        {JSONValue(0.1), "0.1"},
        {JSONValue(9007199254740992.0), "9007199254740992"},
        {JSONValue(1e300), "1e+300"},
        {JSONValue(QStringLiteral("a/\"b\"\n\x01")), R"("a/\"b\"\n\u0001")"},
        {JSONValue(QStringLiteral("中文")), "\"中文\""},
        {JSONValue(JSONObject{{"b", 1}, {"a", JSONArray{true, nullptr}}}), R"({"a":[true,null],"b":1})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.serialize(), QByteArray(c.written));
        // Reading back has to give an equal value. That holds for negative zero as well, since it
        // equals the 0 it was written as.
        EXPECT_EQ(JSONValue::parse(c.value.serialize()), c.value) << c.written;
    }
    // Keys are sorted at each depth, the indent is two spaces, an empty array stays on one line,
    // and no line break follows the last brace.
    EXPECT_EQ(json(R"({"b": {"y": 1, "x": []}, "a": "/"})").serializePretty(),
              QByteArray("{\n  \"a\": \"/\",\n  \"b\": {\n    \"x\": [],\n    \"y\": 1\n  }\n}"));
}

TEST(JSONValue, NumbersAtTheEdges)
{
    // Above 2^63 the value is a double and stays one; it never becomes an integer.
    const JSONValue huge = json("18446744073709551616");
    // 2^64 is a power of two and so exact as a double, but it does not fit qint64.
    ASSERT_TRUE(huge.number());
    EXPECT_FALSE(exactInteger(*huge.number()));
    // The literal is 2^53 + 1, which no double can hold; it has already been rounded to 2^53
    // before the call.
    EXPECT_EQ(exactInteger(9007199254740993.0), 9007199254740992LL);
    // The range is not symmetric: 2^63 is one more than the largest qint64, while -2^63 is exactly
    // the smallest.
    EXPECT_FALSE(exactInteger(9223372036854775808.0));
    EXPECT_EQ(exactInteger(-9223372036854775808.0), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(exactInteger(2.5));
    EXPECT_FALSE(exactInteger(std::nan("")));
    // A number that does not fit a double is refused rather than turned into infinity.
    EXPECT_THROW(JSONValue::parse("1e400"), DecodeError);
    EXPECT_THROW(JSONValue::parse("[1e400]"), DecodeError);
}

TEST(JSONValue, MalformedInputFailsClearly)
{
    // "1,2" would pass if the text were read as the inside of an array, and "1],[2" would have its
    // brackets balanced by such a wrapping; both have to fail. The byte 0xff never occurs in
    // UTF-8.
    const char* cases[] = {"", "   ", "{", "[1,]", "1 2", "1,2", "1],[2", "\"\xff\"", "{\"a\" 1}", "tru", "nul"};
    for (const char* text : cases)
        EXPECT_THROW(JSONValue::parse(QByteArray(text)), DecodeError) << text;
    EXPECT_THROW(JSONValue::parse(QByteArrayView()), DecodeError);
    EXPECT_THROW(JSONValue::parse(QByteArray()), DecodeError);

    // The brackets are balanced, so the depth of 100000 alone is the reason for refusal. It has to
    // end in an exception and not in an exhausted stack.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_THROW(JSONValue::parse(deep), DecodeError);

    // The loop above already requires "{" to throw; this part checks how the message begins.
    try {
        JSONValue::parse("{");
    } catch (const DecodeError& error) {
        EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("数据格式无法识别")));
    }
}

TEST(JSONValue, LoneSurrogateSurvivesParsing)
{
    // The raw literal passes the escape on to the parser. The result is two UTF-16 units, the
    // surrogate and the x: nothing is dropped or joined.
    const JSONValue value = json(R"("\ud800x")");
    ASSERT_TRUE(value.string());
    EXPECT_EQ(value.string()->size(), 2);
}

namespace {

// Has one field of each sort: a required one, an optional one, and a list that is empty when the
// member is absent.
struct Sample {
    QString name;
    std::optional<qint64> count;
    QList<QString> tags;

    static Sample fromJSON(const JSONObject& object)
    {
        // required throws when the member is missing, null or of the wrong type. optional accepts
        // a missing or null member but still throws for a wrong type, so "count": "3" fails
        // instead of counting as unset.
        return {Decoding::required<QString>(object, u"name"), Decoding::optional<qint64>(object, u"count"),
                Decoding::optional<QList<QString>>(object, u"tags").value_or(QList<QString>())};
    }
};

} // namespace

TEST(Decoding, StrictFields)
{
    struct Case {
        const char* text;
        bool decodes;
    };
    // An unknown member is ignored. One wrong element fails the whole list of tags, and a value
    // that is no object can't be decoded at all.
    const Case cases[] = {
        {R"({"name": "a"})", true},
        {R"({"name": "a", "count": null})", true},
        {R"({"name": "a", "count": 3, "tags": []})", true},
        {R"({"name": "a", "extra": {}})", true},
        {R"({})", false},
        {R"({"name": null})", false},
        {R"({"name": 1})", false},
        {R"({"name": "a", "count": "3"})", false},
        {R"({"name": "a", "count": 2.5})", false},
        {R"({"name": "a", "count": true})", false},
        {R"({"name": "a", "tags": ["x", 1]})", false},
        {R"([])", false},
    };
    for (const Case& c : cases) {
        if (c.decodes)
            EXPECT_NO_THROW(Decoding::decode<Sample>(json(c.text))) << c.text;
        else
            EXPECT_THROW(Decoding::decode<Sample>(json(c.text)), DecodeError) << c.text;
    }
    // lenientList drops the elements that do not decode and keeps the others in order: the entry
    // with the name 2 goes, so "c" moves to index 1.
    const auto list = Decoding::lenientList<Sample>(*json(R"([{"name": "a"}, {"name": 2}, {"name": "c"}])").arrayPtr());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].name, "c");
}

TEST(Decoding, Uuid)
{
    // The two ids are written in different case and compare equal, as QUuid holds the value and
    // not the text.
    EXPECT_EQ(Decoding::decode<QUuid>(json("\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"")),
              QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
    // QUuid itself can read the form with braces, but the decoder refuses it.
    EXPECT_THROW(Decoding::decode<QUuid>(json("\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\"")), DecodeError);
    EXPECT_THROW(Decoding::decode<QUuid>(json("\"not-a-uuid\"")), DecodeError);
    // Ids are written in upper case and without braces, whatever the text they came from.
    EXPECT_EQ(Encoding::uuidText(QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"))),
              QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
}

TEST(JSONValue, LoneSurrogateRoundTrips)
{
    const JSONValue value = json(R"(["\ud800x", "\udc00", "😀"])");
    // UTF-8 has no form for a surrogate that stands alone, so it is written as an escape. The
    // emoji is a full pair and is written as its four bytes.
    EXPECT_EQ(value.serialize(), QByteArray("[\"\\ud800x\",\"\\udc00\",\"😀\"]"));
    EXPECT_EQ(JSONValue::parse(value.serialize()), value);

}

// Found by fuzzing: a byte-order mark that begins a string or a key is content, through both readers
// (the second one reads texts with a lone surrogate).
TEST(JSONValue, ByteOrderMarksAreKept)
{
    const QString mark(QChar(0xFEFF));
    // The key begins with two marks, so a reader that dropped even one would miss it in the lookup
    // below. The first text has no surrogate, the second adds one, and the third writes the marks
    // as escapes.
    for (const QByteArray& text : {QByteArray("{\"\xEF\xBB\xBF\xEF\xBB\xBFk\": \"\xEF\xBB\xBFv\"}"),
                                   QByteArray("{\"\xEF\xBB\xBF\xEF\xBB\xBFk\": \"\xEF\xBB\xBFv\", \"s\": \"\\ud800\"}"),
                                   QByteArray(R"({"\ufeff\ufeffk": "\ufeffv", "s": "\ud800"})")}) {
        const JSONValue value = JSONValue::parse(text);
        ASSERT_TRUE(value.objectPtr()) << text.toStdString();
        EXPECT_EQ(value.objectPtr()->string(mark + mark + u'k'), mark + u'v') << text.toStdString();
        EXPECT_EQ(JSONValue::parse(value.serialize()), value) << text.toStdString();
    }
}

// Texts of every encoded length read exactly, each taking the room its characters need and no more.
TEST(JSONValue, TextsOfEveryEncodedLengthReadExactly)
{
    struct Case {
        QByteArray json;
        QString text;
    };
    // Covers characters of one to four bytes, escapes mixed with plain text, and a mark at the
    // beginning. An empty text may be compared with QString(), since a null and an empty QString
    // are equal.
    const Case cases[] = {
        {R"("")", QString()},
        {R"("plain")", QStringLiteral("plain")},
        {R"("é")", QStringLiteral("é")},
        {R"("第 1 条消息：今天")", QStringLiteral("第 1 条消息：今天")},
        {R"("😀a😀")", QStringLiteral("😀a😀")},
        {R"("a\u4e2d\ud83d\ude00é\n")", QStringLiteral("a中😀é\n")},
        {"\"\xEF\xBB\xBF中\"", QString(QChar(0xFEFF)) + QStringLiteral("中")},
    };
    for (const Case& c : cases) {
        const JSONValue value = JSONValue::parse(c.json);
        ASSERT_TRUE(value.stringPtr()) << c.json.toStdString();
        EXPECT_EQ(*value.stringPtr(), c.text) << c.json.toStdString();
        // The room is counted in UTF-16 units and not in bytes: "😀a😀" takes 9 bytes in the JSON
        // and 5 units in the string.
        EXPECT_EQ(value.stringPtr()->capacity(), c.text.size()) << c.json.toStdString();
    }
}

// Characters of each encoded length at every position around the eight-byte words the reader takes at
// once: each text reads as Qt's own decoding of the same bytes.
TEST(JSONValue, TextsReadAlikeAtEveryPositionInAWord)
{
    // One character each of one, two, three and four bytes in UTF-8.
    const QByteArray characters[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    for (const QByteArray& character : characters) {
        // From 0 to 17 bytes go before the character, so it begins at each offset of a word and
        // beyond two whole words. The lengths after it lie around one word, and the last character
        // then ends the text right before the quote.
        for (int before = 0; before <= 17; ++before) {
            for (int after : {0, 1, 7, 8, 9}) {
                const QByteArray text = QByteArray(before, 'x') + character + character + QByteArray(after, 'y')
                    + character;
                const JSONValue value = JSONValue::parse("\"" + text + "\"");
                ASSERT_TRUE(value.stringPtr()) << text.toStdString();
                // The expected text comes from Qt, so the test does not repeat the reader's own
                // arithmetic.
                EXPECT_EQ(*value.stringPtr(), QString::fromUtf8(text)) << text.toStdString();
                EXPECT_EQ(value.stringPtr()->capacity(), QString::fromUtf8(text).size()) << text.toStdString();
            }
        }
    }
}

TEST(JSONValue, ObjectsReadInAnyKeyOrder)
{
    // A repeated key keeps its last value; keys come in any order and are found by lookup.
    EXPECT_EQ(json(R"({"b": 1, "a": 2, "b": 3})"), JSONValue(JSONObject{{"a", 2}, {"b", 3}}));
    // Twelve members, given out of order. In sorted order "k10" stands between "k1" and "k2",
    // which a lookup has to respect, and "k" alone must not match as a prefix.
    const JSONObject wide = NBTest::jsonObject(
        R"({"k9": 9, "k3": 3, "k10": 10, "k1": 1, "k7": 7, "k5": 5, "k2": 2, "k8": 8, "k6": 6, "k4": 4, "k0": 0, "é": "e"})");
    ASSERT_EQ(wide.size(), 12);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(wide.number(QStringLiteral("k%1").arg(i)), double(i)) << i;
    EXPECT_EQ(wide.string(u"é"), QStringLiteral("e"));
    EXPECT_FALSE(wide.contains(u"k11"));
    EXPECT_FALSE(wide.contains(u"k"));
    // The keys are listed in sorted order, not in the order of the text.
    EXPECT_EQ(wide.keys().first(), QStringLiteral("k0"));

    const JSONObject nested = NBTest::jsonObject(R"({"z": {"y": "中文", "b": "\u00e9"}, "a": [{"q": 1, "p": 2}]})");
    ASSERT_NE(nested.objectPtr(u"z"), nullptr);
    EXPECT_EQ(*nested.objectPtr(u"z")->stringPtr(u"y"), QStringLiteral("中文"));
    EXPECT_EQ(*nested.objectPtr(u"z")->stringPtr(u"b"), QStringLiteral("é"));
    // The lookup does not go deeper: "y" exists inside "z" but not at the top. A member of another
    // kind, such as the array "a", gives nullptr as a missing one does.
    EXPECT_EQ(nested.objectPtr(u"y"), nullptr);
    EXPECT_EQ(nested.stringPtr(u"a"), nullptr);
}

// Small objects of repeated texts, which the reader may share whole, each read as what it says.
TEST(JSONValue, RepeatedSmallObjectsReadAsThemselves)
{
    // A name much longer than the others in the list; it appears twice, so a long text is repeated
    // too.
    const QString longName(200, u'n');
    const JSONValue value = json(QStringLiteral(R"([
        {"membership": "join", "displayname": "a"}, {"membership": "join", "displayname": "ab"},
        {"displayname": "a", "membership": "join"}, {"membership": "a", "displayname": "join"},
        {"membership": "join", "displayname": "ab", "displayname": "a"}, {"membership": "join"},
        {"membership": "", "displayname": ""}, {"membership": "join", "displayname": "%1"},
        {"membership": "join", "displayname": "%1"}, {"membership": "join", "displayname": "a", "body": "a"}])")
                                     .arg(longName)
                                     .toUtf8()
                                     .constData());
    // Builds the expected object from the values directly, without the parser under test.
    const auto member = [](const QString& membership, const QString& name) {
        return JSONValue(JSONObject{{"membership", membership}, {"displayname", name}});
    };
    // One entry for each object of the text, in order. The fourth has the two texts swapped, and
    // the fifth repeats displayname, so that "ab" gives way to "a".
    const JSONArray expected{member("join", "a"),
                             member("join", "ab"),
                             member("join", "a"),
                             member("a", "join"),
                             member("join", "a"),
                             JSONValue(JSONObject{{"membership", "join"}}),
                             member("", ""),
                             member("join", longName),
                             member("join", longName),
                             JSONValue(JSONObject{{"membership", "join"}, {"displayname", "a"}, {"body", "a"}})};
    EXPECT_EQ(value, JSONValue(expected));

    // A change to one of the objects read alike leaves the others as they were.
    JSONArray elements = *value.arrayPtr();
    // Both the array and the object are copies, and the changed object has to be put back to take
    // effect in the copied array.
    JSONObject changed = *elements.at(0).objectPtr();
    changed.insert("displayname", "z");
    elements[0] = JSONValue(changed);
    EXPECT_EQ(elements.at(0), member("join", "z"));
    // Element 2 was read from the same two members as element 0, so it would show the change if
    // the two still shared their data.
    EXPECT_EQ(elements.at(2), member("join", "a"));
    EXPECT_EQ(value.arrayPtr()->at(0), member("join", "a"));
}

// Texts made to collide with each other where the reader shares what it has read: keys and values that
// hold NULs and bytes that look like the lengths the parser stores beside each text, and small objects
// repeated with one byte changed. Each reads as Qt's parser reads it, whichever comes first.
TEST(JSONValue, ReadsWhatAnIndependentParserReads)
{
    // {"a":"b","c":"d"} written as one key that holds the other texts with their lengths.
    const QByteArray crafted = R"({"a\u0000\u0001\u0000\u0000\u0000b\u0000\u0001\u0000\u0000\u0000c":"d"})";
    const QByteArray plain = R"({"a":"b","c":"d"})";
    // The same pattern with other lengths: 2 for "hi" and 7 for "msgtype".
    const QByteArray bodyAsKey = R"({"body\u0000\u0002\u0000\u0000\u0000hi\u0000\u0007\u0000\u0000\u0000msgtype":"m.text"})";
    const QByteArray body = R"({"body":"hi","msgtype":"m.text"})";
    // The crafted texts come both before and after the plain ones, since what is read first could
    // be taken for what follows. Other rows move a character between key and value, change the
    // last member, or add and remove one. The final row holds numbers at the edges, such as 2^64 -
    // 1 and 5e-324, the smallest double above zero.
    const QByteArray cases[] = {
        '[' + crafted + ',' + plain + ']',
        '[' + plain + ',' + crafted + ']',
        '[' + bodyAsKey + ',' + body + ',' + bodyAsKey + ']',
        R"([{"a":"b\u0000\u0001\u0000\u0000\u0000c","d":"e"},{"a":"b","c":"d\u0000\u0001\u0000\u0000\u0000e"}])",
        R"([{"k":"\u0000\u0000\u0000\u0000"},{"k\u0000\u0000\u0000\u0000":""},{"k":"","\u0000":""}])",
        R"([{"a":"1","b":"2","c":"3","d":"4"},{"a":"1","b":"2","c":"3","d":"5"},{"a":"1","b":"2","c":"3","d":"4","e":"5"},)"
        R"({"a":"1","b":"2","c":"3"},{"a":"1","b":"2","c":"3","d":"4"},{"b":"2","a":"1","c":"3","d":"4"}])",
        R"({"x":{"m":"join","n":"a"},"y":{"m":"join","n":"a"},"z":[{"m":"join","n":"a"},{"m":"join","n":"ab"},{"m":"join"}]})",
        R"([{"a":"b"},{"a":"b","a":"c"},{"a":"c"},{"a":{"a":"b"}},{"a":["b"]}])",
        "[{\"\xEF\xBB\xBF" "a\":\"\xEF\xBB\xBF\"},{\"a\":\"\"},{\"\\ufeffa\":\"\\ufeff\"}]",
        R"({"big":18446744073709551615,"neg":-9223372036854775808,"frac":0.1,"exp":1e308,"tiny":5e-324,"zero":-0})",
    };
    for (const QByteArray& text : cases) {
        const std::optional<QJsonValue> reference = NBTest::ReferenceJSON::parse(text);
        // A text the reference can't read stops the test, so no row passes without having been
        // compared.
        ASSERT_TRUE(reference) << text.constData();
        // The difference is a text that is empty when both parsers agree, and otherwise is printed
        // with the failure.
        const QString difference = NBTest::ReferenceJSON::difference(JSONValue::parse(text), *reference);
        EXPECT_TRUE(difference.isEmpty()) << qPrintable(difference);
    }
}

// Keys and repeated values are looked up by their bytes: thousands of distinct ones, of lengths on both
// sides of each eight-byte word and sharing long prefixes, each read back as itself.
TEST(JSONValue, ManyDistinctKeysAndRepeatedValuesReadAsThemselves)
{
    constexpr int count = 3000;
    // The key is cut to between 8 and 47 characters. The common prefix has 30, so i = 0 gives just
    // "key-with", while i = 39 keeps the whole key with its number.
    const auto keyOf = [](int i) { return QStringLiteral("key-with-a-long-common-prefix-%1").arg(i).left(8 + i % 40); };
    // The run of x has 0 to 22 characters and shifts the number across word borders: i = 0 gives
    // "t0" and i = 1500 gives "txxxxx0".
    const auto typeOf = [](int i) { return QStringLiteral("t%1").arg(QString(i % 23, u'x')) + QString::number(i % 1500); };
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        text += (i ? "," : "") + QStringLiteral(R"({"%1": %2, "type": "%3"})").arg(keyOf(i)).arg(i).arg(typeOf(i)).toUtf8();
    }
    text += "]";
    const JSONValue value = JSONValue::parse(text);
    ASSERT_TRUE(value.arrayPtr());
    ASSERT_EQ(value.arrayPtr()->size(), count);
    for (int i = 0; i < count; ++i) {
        const JSONObject* object = value.arrayPtr()->at(i).objectPtr();
        ASSERT_TRUE(object);
        // A key made by keyOf begins with "key-with" and so never equals "type"; each object
        // therefore has two members.
        ASSERT_EQ(object->size(), 2) << i;
        EXPECT_EQ(object->string(u"type"), typeOf(i)) << i;
        EXPECT_EQ(object->number(keyOf(i)), double(i)) << i;
    }
}

// Texts that the fast reader refuses but that are valid JSON still parse, whole.
TEST(JSONValue, ValidTextsBeyondTheFastReader)
{
    // Holds two things that call for the slower path: a surrogate without its partner and 2^64,
    // which is too large for a 64-bit integer. The plain member at the end shows that the rest of
    // the text is read as well.
    const JSONValue value = json(R"({"events": [{"body": "\ud83d"}, {"n": 18446744073709551616}], "next": "s1"})");
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.objectPtr()->string(u"next"), QStringLiteral("s1"));
    const JSONArray& events = *value.objectPtr()->find(u"events")->arrayPtr();
    EXPECT_EQ(events.at(0).objectPtr()->string(u"body")->size(), 1);
    EXPECT_EQ(events.at(1).objectPtr()->number(u"n"), 18446744073709551616.0);
    // The surrogate does not loosen the rule for numbers: 1e400 in the same text is still an
    // error.
    EXPECT_THROW(JSONValue::parse(R"({"a": "\ud83d", "b": 1e400})"), DecodeError);
}

// A 50 MB string is read whole and written back whole; invalid UTF-8 inside one fails clearly.
TEST(JSONValue, HugeStrings)
{
    const qsizetype length = 50 * 1024 * 1024;
    // The text is plain ASCII without escapes, so what is written back has to match it byte for
    // byte.
    const QByteArray text = '"' + QByteArray(length, 'a') + '"';
    const JSONValue value = JSONValue::parse(text);
    ASSERT_TRUE(value.stringPtr());
    EXPECT_EQ(value.stringPtr()->size(), length);
    EXPECT_EQ(value.serialize(), text);

    QByteArray broken = text;
    // The bad byte lies in the middle of the string, far from both quotes, so a check of the ends
    // alone would miss it. Writing to the copy leaves text as it was.
    broken[length / 2] = '\xff';
    EXPECT_THROW(JSONValue::parse(broken), DecodeError);
}
