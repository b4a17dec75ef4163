#include "NBCore/JSON/JSONValue.h"

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/SimdReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <cmath>

namespace NBCore {

// ---- JSONObject

JSONObject::JSONObject(std::initializer_list<Member> members)
{
    for (const auto& member : members)
        insert(member.first, member.second);
}

namespace {

// Keys compare by UTF-16 code unit, as QString's operator< does, without a call into Qt per comparison:
// lookups run for every field of every event.
std::u16string_view units(QStringView text)
{
    return std::u16string_view(text.utf16(), size_t(text.size()));
}

bool keyLess(const QString& a, QStringView b)
{
    return units(a) < units(b);
}

} // namespace

int keyOrder(QStringView a, QStringView b)
{
    if (a.data() == b.data() && a.size() == b.size())
        return 0;
    return units(a).compare(units(b));
}

namespace {

// Equal code units are equal bytes: one memcmp instead of a loop that orders each pair of units. Keys of
// one length mostly differ in their first unit, which is compared before any call.
bool sameKey(const QString& a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const QStringView units(a);
    return b.isEmpty()
        || (units.front() == b.front()
            && std::memcmp(units.utf16(), b.utf16(), size_t(b.size()) * sizeof(char16_t)) == 0);
}

// Objects of a few keys are searched straight through; a length mismatch rejects most keys at once.
constexpr qsizetype linearSearchLimit = 8;

} // namespace

qsizetype JSONObject::lowerBound(QStringView key) const
{
    auto it = std::lower_bound(m_members.cbegin(), m_members.cend(), key,
                               [](const Member& member, QStringView k) { return keyLess(member.first, k); });
    return it - m_members.cbegin();
}

const JSONValue* JSONObject::find(JSONKey key) const
{
    if (m_members.size() <= linearSearchLimit) {
        for (const Member& member : m_members) {
            if (sameKey(member.first, key))
                return &member.second;
        }
        return nullptr;
    }
    const qsizetype index = lowerBound(key);
    if (index < m_members.size() && sameKey(m_members.at(index).first, key))
        return &m_members.at(index).second;
    return nullptr;
}

std::optional<QString> JSONObject::string(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value ? value->string() : std::nullopt;
}

std::optional<JSONObject> JSONObject::object(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value ? value->object() : std::nullopt;
}

QStringList JSONObject::strings(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value ? value->strings() : QStringList();
}

std::optional<double> JSONObject::number(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value ? value->number() : std::nullopt;
}

std::optional<bool> JSONObject::boolean(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value ? value->boolean() : std::nullopt;
}

bool JSONObject::isTrue(JSONKey key) const
{
    return boolean(key) == true;
}

bool JSONObject::hasNonNull(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value && !value->isNull();
}

const QString* JSONObject::stringPtr(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value ? value->stringPtr() : nullptr;
}

const JSONObject* JSONObject::objectPtr(JSONKey key) const
{
    const JSONValue* value = find(key);
    return value ? value->objectPtr() : nullptr;
}

void JSONObject::insert(const QString& key, JSONValue value)
{
    const qsizetype index = lowerBound(key);
    if (index < m_members.size() && m_members.at(index).first == key)
        m_members[index].second = std::move(value);
    else
        m_members.insert(index, Member(key, std::move(value)));
}

bool JSONObject::remove(JSONKey key)
{
    const qsizetype index = lowerBound(key);
    if (index < m_members.size() && QStringView(m_members.at(index).first) == key) {
        m_members.removeAt(index);
        return true;
    }
    return false;
}

QStringList JSONObject::keys() const
{
    QStringList result;
    result.reserve(m_members.size());
    for (const auto& member : m_members)
        result.append(member.first);
    return result;
}

bool JSONObject::operator==(const JSONObject& other) const
{
    return m_members == other.m_members;
}

JSONObject JSONObject::fromSortedMembers(QList<Member> members)
{
    JSONObject object;
    object.m_members = std::move(members);
    return object;
}

// ---- JSONValue

JSONValue::Kind JSONValue::kind() const
{
    switch (m_value.index()) {
    case 1: return Kind::String;
    case 2: return Kind::Number;
    case 3: return Kind::Bool;
    case 4: return Kind::Object;
    case 5: return Kind::Array;
    default: return Kind::Null;
    }
}

std::optional<QString> JSONValue::string() const
{
    if (const auto* text = std::get_if<QString>(&m_value))
        return *text;
    return std::nullopt;
}

std::optional<JSONObject> JSONValue::object() const
{
    if (const auto* object = std::get_if<JSONObject>(&m_value))
        return *object;
    return std::nullopt;
}

std::optional<JSONArray> JSONValue::array() const
{
    if (const auto* array = std::get_if<JSONArray>(&m_value))
        return *array;
    return std::nullopt;
}

std::optional<double> JSONValue::number() const
{
    if (const auto* number = std::get_if<double>(&m_value))
        return *number;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolean() const
{
    if (const auto* flag = std::get_if<bool>(&m_value))
        return *flag;
    return std::nullopt;
}

QStringList JSONValue::strings() const
{
    QStringList result;
    if (const auto* array = std::get_if<JSONArray>(&m_value)) {
        for (const JSONValue& element : *array) {
            if (const QString* text = element.stringPtr())
                result.append(*text);
        }
    }
    return result;
}

std::optional<qint64> exactInteger(double number)
{
    // 2^63 is the first double outside qint64; the comparison is exact because 2^63 is representable.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || number < -limit || number >= limit || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// ---- lists of records

ElementLists::ElementLists(std::initializer_list<std::initializer_list<std::string_view>> paths)
{
    for (const auto& path : paths)
        m_paths.emplace_back(path);
}

namespace {

// Whether the list's first keys are those of `path`, "*" in the list standing for any.
bool beginsWith(const ElementLists::Path& list, const ElementLists::Path& path)
{
    return list.size() >= path.size()
        && std::equal(path.cbegin(), path.cend(), list.cbegin(),
                      [](std::string_view key, std::string_view wanted) { return wanted == "*" || wanted == key; });
}

} // namespace

bool ElementLists::names(const Path& path) const
{
    return std::any_of(m_paths.cbegin(), m_paths.cend(),
                       [&path](const Path& list) { return list.size() == path.size() && beginsWith(list, path); });
}

bool ElementLists::leadsTo(const Path& path) const
{
    return std::any_of(m_paths.cbegin(), m_paths.cend(),
                       [&path](const Path& list) { return list.size() > path.size() && beginsWith(list, path); });
}

// ---- parsing

namespace {

JSONValue fromQt(const QJsonValue& value);

JSONObject fromQtObject(const QJsonObject& object)
{
    QList<JSONObject::Member> members;
    members.reserve(object.size());
    bool sorted = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        QString key = it.key();
        if (!members.isEmpty() && !(members.constLast().first < key))
            sorted = false;
        members.append(JSONObject::Member(std::move(key), fromQt(it.value())));
    }
    if (sorted)
        return JSONObject::fromSortedMembers(std::move(members));
    JSONObject result;
    for (auto& member : members)
        result.insert(member.first, std::move(member.second));
    return result;
}

JSONValue fromQt(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return JSONValue();
    case QJsonValue::Bool:
        return JSONValue(value.toBool());
    case QJsonValue::Double:
        return JSONValue(value.toDouble());
    case QJsonValue::String:
        return JSONValue(value.toString());
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        JSONArray array;
        array.reserve(source.size());
        for (const QJsonValue& element : source)
            array.append(fromQt(element));
        return JSONValue(std::move(array));
    }
    case QJsonValue::Object:
        return JSONValue(fromQtObject(value.toObject()));
    }
    return JSONValue();
}

char firstSignificant(QByteArrayView json)
{
    for (char c : json) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
    }
    return 0;
}

JSONValue parseWithQt(QByteArrayView json)
{
    // Qt's reader drops a byte-order mark that begins a string (its UTF-8 decoding skips one), so every
    // mark after the text's first bytes reaches it as an escape, which it keeps.
    static constexpr QByteArrayView mark("\xEF\xBB\xBF");
    QByteArray text = json.toByteArray();
    for (qsizetype at = text.indexOf(mark, text.startsWith(mark) ? mark.size() : 0); at >= 0;
         at = text.indexOf(mark, at + 6))
        text.replace(at, mark.size(), "\\ufeff");
    // Qt's document parser only takes an object or an array at top level: other values are read as the
    // single element of an array around them.
    const char first = firstSignificant(text);
    const bool container = first == '{' || first == '[';
    if (!container)
        text = '[' + text + ']';
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("JSON（%1，位置 %2）").arg(error.errorString()).arg(error.offset));
    if (container)
        return document.isArray() ? fromQt(document.array()) : JSONValue(fromQtObject(document.object()));
    const QJsonArray array = document.array();
    if (array.size() != 1)
        throw DecodeError(QStringLiteral("JSON（不是单个值）"));
    return fromQt(array.at(0));
}

} // namespace

JSONValue JSONValue::parse(QByteArrayView json)
{
    return parse(json, ElementLists());
}

namespace {

DecodeError malformed()
{
    return DecodeError(QStringLiteral("JSON（结构有误）"));
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// Where the value that begins at `at` ends, found by its brackets and quotes alone: the value itself is
// parsed on its own.
qsizetype valueEnd(QByteArrayView text, qsizetype at)
{
    const auto stringEnd = [text](qsizetype quote) {
        for (qsizetype i = quote + 1; i < text.size(); ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                return i + 1;
        }
        throw malformed();
    };
    if (at >= text.size())
        throw malformed();
    if (text[at] == '"')
        return stringEnd(at);
    if (text[at] == '{' || text[at] == '[') {
        qsizetype open = 0;
        for (qsizetype i = at; i < text.size();) {
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(i);
                continue;
            }
            if (c == '{' || c == '[')
                ++open;
            else if ((c == '}' || c == ']') && --open == 0)
                return i + 1;
            ++i;
        }
        throw malformed();
    }
    qsizetype end = at;
    while (end < text.size() && !isSpace(text[end]) && text[end] != ',' && text[end] != ']' && text[end] != '}')
        ++end;
    if (end == at)
        throw malformed();
    return end;
}

// Reads a text that simdjson refused, along the paths to the lists: each element of a list, and each value
// off the paths, is parsed on its own, so that what cannot be read in one element stays there.
JSONValue readPieces(QByteArrayView text, const ElementLists& lists, ElementLists::Path& path)
{
    const bool list = lists.names(path);
    qsizetype at = skipSpace(text, 0);
    if ((!list && !lists.leadsTo(path)) || at == text.size() || (text[at] != '{' && text[at] != '['))
        return JSONValue::parse(text);
    const bool isObject = text[at] == '{';
    const char close = isObject ? '}' : ']';
    JSONArray array;
    JSONObject object;
    at = skipSpace(text, at + 1);
    for (bool empty = at < text.size() && text[at] == close; !empty;) {
        QByteArray key;
        QString name;
        if (isObject) {
            if (at == text.size() || text[at] != '"')
                throw malformed();
            const qsizetype keyEnd = valueEnd(text, at);
            name = *JSONValue::parse(text.sliced(at, keyEnd - at)).stringPtr();
            key = name.toUtf8();
            at = skipSpace(text, keyEnd);
            if (at == text.size() || text[at] != ':')
                throw malformed();
            at = skipSpace(text, at + 1);
        }
        const qsizetype end = valueEnd(text, at);
        const QByteArrayView piece = text.sliced(at, end - at);
        path.push_back(isObject ? std::string_view(key.constData(), size_t(key.size())) : std::string_view("*"));
        std::optional<JSONValue> value;
        try {
            value = list ? JSONValue::parse(piece) : readPieces(piece, lists, path);
        } catch (const DecodeError&) {
            if (!list) {
                path.pop_back();
                throw;
            }
        }
        path.pop_back();
        if (isObject)
            object.insert(name, value ? std::move(*value) : JSONValue());
        else if (value)
            array.append(std::move(*value));
        at = skipSpace(text, end);
        if (at < text.size() && text[at] == ',') {
            at = skipSpace(text, at + 1);
            continue;
        }
        if (at < text.size() && text[at] == close)
            break;
        throw malformed();
    }
    if (skipSpace(text, at + 1) != text.size())
        throw malformed();
    return isObject ? JSONValue(std::move(object)) : JSONValue(std::move(array));
}

} // namespace

JSONValue JSONValue::parse(QByteArrayView json, const ElementLists& lists)
{
    // An empty view may hold a null pointer, which simdjson would copy from; empty text is no JSON anyway.
    if (json.isEmpty())
        throw DecodeError(QStringLiteral("JSON（空文本）"));
    simdjson::dom::parser parser;
    if (parser.allocate(size_t(json.size()), JSONReading::documentDepthLimit) != simdjson::SUCCESS)
        throw DecodeError(QStringLiteral("JSON（内存不足）"));
    const auto result = parser.parse(json.data(), size_t(json.size()));
    if (result.error() == simdjson::SUCCESS) {
        JSONReading::SimdReader reader;
        ElementLists::Path path;
        return reader.readAlong(result.value_unsafe(), lists, path);
    }
    // simdjson refuses two things that are valid JSON: unpaired surrogate escapes ("\ud800") and integers
    // beyond 64 bits. Qt's slower parser decides those texts: it keeps the surrogate and reads the double.
    // It reads a document whole, so the lists' elements are first read each on its own; when that fails,
    // the whole text read at once words what it is that cannot be read.
    if (result.error() != simdjson::STRING_ERROR && result.error() != simdjson::NUMBER_ERROR)
        throw DecodeError(QStringLiteral("JSON（%1）").arg(QString::fromUtf8(simdjson::error_message(result.error()))));
    if (!lists.isEmpty()) {
        try {
            ElementLists::Path path;
            return readPieces(json, lists, path);
        } catch (const DecodeError&) {
        }
    }
    return parseWithQt(json);
}

// ---- the fast reader

namespace JSONReading {

namespace {

// `padded`: the bytes past the text's end are the text's own, for simdjson to read where the text lies.
std::optional<simdjson::dom::element> parseFast(simdjson::dom::parser& parser, QByteArrayView json, bool padded)
{
    if (json.isEmpty())
        return std::nullopt;
    if (parser.max_depth() < documentDepthLimit
        && parser.allocate(std::max(parser.capacity(), size_t(json.size())), documentDepthLimit) != simdjson::SUCCESS)
        return std::nullopt;
    const auto result = parser.parse(json.data(), size_t(json.size()), !padded);
    if (result.error() != simdjson::SUCCESS)
        return std::nullopt;
    return result.value_unsafe();
}

} // namespace

std::optional<simdjson::dom::element> parseFast(simdjson::dom::parser& parser, QByteArrayView json)
{
    return parseFast(parser, json, false);
}

bool paddedAfterItsData(const QByteArray& json)
{
    // capacity() counts the whole block, room before the data included. Qt 6.4 gives the array's data
    // pointer, which only reports where the room lies, to a non-const array alone.
    return const_cast<QByteArray&>(json).data_ptr().freeSpaceAtEnd() >= qsizetype(simdjson::SIMDJSON_PADDING);
}

std::optional<simdjson::dom::element> parseFast(simdjson::dom::parser& parser, const QByteArray& json)
{
    // As simdjson itself decides for a std::string: room the array holds past its data is readable.
    return parseFast(parser, QByteArrayView(json), paddedAfterItsData(json));
}

namespace {

// Keys whose string values repeat across the events of a reply; a member's name and picture recur in
// every room the member shares with the user.
bool valuesRepeat(std::string_view key)
{
    return key == "type" || key == "sender" || key == "state_key" || key == "msgtype" || key == "membership"
        || key == "rel_type" || key == "displayname" || key == "avatar_url";
}

// A repeated key keeps its last value, as JSONObject::insert does.
void sortKeepingLastDuplicate(QList<JSONObject::Member>& members)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const JSONObject::Member& a, const JSONObject::Member& b) { return keyLess(a.first, b.first); });
    qsizetype kept = 0;
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members.at(i + 1).first == members.at(i).first)
            continue;
        if (kept != i)
            members[kept] = std::move(members[i]);
        ++kept;
    }
    members.resize(kept);
}

// Longer texts are rarely repeated ones; they are not worth a lookup.
constexpr size_t sharedLengthLimit = 128;

// Objects of a few texts repeat whole (a message's content in each room it was sent to, an edit's new
// content, a member's content in each room the member shares with the user); larger ones rarely do, and
// longer runs of text are rarely repeated ones.
constexpr size_t sharedObjectLimit = 4;
constexpr size_t sharedRunLimit = 512;

// The bytes that the keys and texts of an object of texts alone take in the parser's buffer of unescaped
// texts, where each text lies after its length and before a terminating zero, the next text right after:
// from the first key's length on, every text's length is in the run, so the run reads back as exactly one
// series of texts, which identifies the whole object, as keys and values alternate. (A text may hold zeros
// and bytes like a length: without the first length, one key could spell out another object's texts.)
// Empty for any other object, and for one too large to be worth a lookup.
std::string_view runOfTexts(simdjson::dom::object object)
{
    if (object.size() > sharedObjectLimit)
        return {};
    const char* start = nullptr;
    const char* end = nullptr;
    for (simdjson::dom::key_value_pair field : object) {
        if (!field.value.is_string())
            return {};
        const std::string_view value = field.value.get_string().value_unsafe();
        if (!start)
            start = field.key.data() - sizeof(std::uint32_t);
        else if (field.key.data() != end + 1 + sizeof(std::uint32_t))
            return {};
        if (value.data() != field.key.data() + field.key.size() + 1 + sizeof(std::uint32_t))
            return {};
        end = value.data() + value.size();
        if (size_t(end - start) > sharedRunLimit)
            return {};
    }
    return start ? std::string_view(start, size_t(end - start)) : std::string_view();
}

} // namespace

namespace {

// Counts one open container for as long as it is being read.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth)
    {
        if (++m_depth > valueDepthLimit) {
            --m_depth;
            throw DecodeError(QStringLiteral("JSON（嵌套过深）"));
        }
    }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

} // namespace

JSONValue SimdReader::read(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
        const DepthGuard guard(m_depth);
        const simdjson::dom::array source = element.get_array().value_unsafe();
        JSONArray array;
        array.reserve(qsizetype(source.size()));
        for (simdjson::dom::element item : source)
            array.append(read(item));
        return JSONValue(std::move(array));
    }
    case simdjson::dom::element_type::OBJECT:
        return JSONValue(readObject(element.get_object().value_unsafe()));
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
        return JSONValue(number(element));
    case simdjson::dom::element_type::STRING:
        return JSONValue(text(element.get_string().value_unsafe()));
    case simdjson::dom::element_type::BOOL:
        return JSONValue(element.get_bool().value_unsafe());
    case simdjson::dom::element_type::NULL_VALUE:
        return JSONValue();
    }
    return JSONValue();
}

double SimdReader::number(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::INT64:
        return double(element.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return double(element.get_uint64().value_unsafe());
    default:
        return element.get_double().value_unsafe();
    }
}

JSONValue SimdReader::readAlong(simdjson::dom::element element, const ElementLists& lists, ElementLists::Path& path)
{
    const bool list = lists.names(path);
    if ((!list && !lists.leadsTo(path)) || (!element.is_array() && !element.is_object()))
        return read(element);
    // An element of a list that cannot be read is left out of an array, null in an object.
    const auto readAt = [&](simdjson::dom::element value, std::string_view key) -> std::optional<JSONValue> {
        path.push_back(key);
        std::optional<JSONValue> result;
        try {
            result = list ? read(value) : readAlong(value, lists, path);
        } catch (const DecodeError&) {
            if (!list) {
                path.pop_back();
                throw;
            }
        }
        path.pop_back();
        return result;
    };
    if (element.is_array()) {
        const simdjson::dom::array items = element.get_array().value_unsafe();
        JSONArray array;
        for (simdjson::dom::element item : items) {
            if (std::optional<JSONValue> value = readAt(item, "*"))
                array.append(std::move(*value));
        }
        return JSONValue(std::move(array));
    }
    const simdjson::dom::object fields = element.get_object().value_unsafe();
    QList<JSONObject::Member> members;
    for (simdjson::dom::key_value_pair field : fields)
        members.append(JSONObject::Member(key(field.key).text, readAt(field.value, field.key).value_or(JSONValue())));
    sortKeepingLastDuplicate(members);
    return JSONValue(JSONObject::fromSortedMembers(std::move(members)));
}

JSONObject SimdReader::readObject(simdjson::dom::object object)
{
    const DepthGuard guard(m_depth);
    const std::string_view run = runOfTexts(object);
    if (run.empty())
        return readMembers(object);
    // Copies share the members until one side changes.
    return m_objects.findOrAdd(run, [this, object](std::string_view) { return readMembers(object); });
}

JSONObject SimdReader::readMembers(simdjson::dom::object object)
{
    QList<JSONObject::Member> members;
    members.reserve(qsizetype(object.size()));
    bool sorted = true;
    for (simdjson::dom::key_value_pair field : object) {
        Key name = key(field.key);
        if (!members.isEmpty() && !keyLess(members.constLast().first, name.text))
            sorted = false;
        JSONValue value = name.sharesValues && field.value.is_string()
            ? JSONValue(shared(field.value.get_string().value_unsafe()))
            : read(field.value);
        members.append(JSONObject::Member(std::move(name.text), std::move(value)));
    }
    if (!sorted)
        sortKeepingLastDuplicate(members);
    return JSONObject::fromSortedMembers(std::move(members));
}

// simdjson has checked the UTF-8, so the text's UTF-16 length is known before it is decoded and the text
// is made at its size; QString::fromUtf8 reserves a unit per byte, and drops a byte-order mark that begins
// its input, which in a JSON string is content.
QString SimdReader::text(std::string_view text)
{
    // Eight bytes at a time: a unit per byte that begins a character, and a second for a four-byte one.
    // The marked bytes are summed by one multiplication: without a population-count instruction in the
    // build's target, a count is a library call for every word.
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    constexpr std::uint64_t byteOnes = 0x0101010101010101ull;
    const auto marked = [](std::uint64_t bits) { return qsizetype(((bits >> 7) * byteOnes) >> 56); };
    qsizetype continuations = 0;
    qsizetype fourByteLeads = 0;
    const auto count = [&](std::uint64_t word) {
        if ((word & highBits) == 0)
            return;
        continuations += marked(word & ~(word << 1) & highBits);
        fourByteLeads += marked(word & (word << 1) & (word << 2) & (word << 3) & highBits);
    };
    forEachWord(text, count);
    const qsizetype units = qsizetype(text.size()) - continuations + fourByteLeads;
    if (continuations == 0)
        return QString::fromLatin1(text.data(), units);
    QString result(units, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    const auto* in = reinterpret_cast<const uchar*>(text.data());
    const uchar* const end = in + text.size();
    while (in < end) {
        // Runs of ASCII, as Chinese text mixes in digits, punctuation and spaces, go eight at a time.
        if (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            if ((word & highBits) == 0) {
                for (int i = 0; i < 8; ++i)
                    out[i] = in[i];
                in += 8;
                out += 8;
                continue;
            }
        }
        const uchar lead = *in;
        if (lead < 0x80) {
            *out++ = lead;
            in += 1;
        } else if (lead < 0xE0) {
            *out++ = char16_t(((lead & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if (lead < 0xF0) {
            *out++ = char16_t(((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            in += 3;
        } else {
            const char32_t point = (char32_t(lead & 0x07) << 18) | (char32_t(in[1] & 0x3F) << 12)
                | (char32_t(in[2] & 0x3F) << 6) | char32_t(in[3] & 0x3F);
            *out++ = QChar::highSurrogate(point);
            *out++ = QChar::lowSurrogate(point);
            in += 4;
        }
    }
    return result;
}

QString SimdReader::shared(std::string_view value)
{
    if (value.size() > sharedLengthLimit)
        return text(value);
    return m_values.findOrAdd(value, [](std::string_view value) { return text(value); });
}

SimdReader::Key SimdReader::key(std::string_view key)
{
    return m_keys.findOrAdd(key, [](std::string_view key) { return Key{text(key), valuesRepeat(key)}; });
}

} // namespace JSONReading

// ---- writing

namespace {

void appendUnicodeEscape(QByteArray& out, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(hex[(unit >> shift) & 0xF]);
}

void appendUTF8(QByteArray& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
}

// Writes UTF-8; a lone surrogate (which a parsed "\ud800" can hold) is written as its escape so that the
// text reads back unchanged instead of turning into a replacement character.
void writeString(QByteArray& out, const QString& text)
{
    out.append('"');
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text.at(i).unicode();
        switch (unit) {
        case u'"': out.append("\\\""); continue;
        case u'\\': out.append("\\\\"); continue;
        case u'\n': out.append("\\n"); continue;
        case u'\r': out.append("\\r"); continue;
        case u'\t': out.append("\\t"); continue;
        case u'\b': out.append("\\b"); continue;
        case u'\f': out.append("\\f"); continue;
        default: break;
        }
        if (unit < 0x20) {
            appendUnicodeEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            appendUTF8(out, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendUnicodeEscape(out, unit);
        } else {
            appendUTF8(out, unit);
        }
    }
    out.append('"');
}

void writeNumber(QByteArray& out, double number)
{
    if (!std::isfinite(number)) {
        out.append("null"); // JSON has no infinities; a parsed value never holds one
        return;
    }
    constexpr double integralLimit = 9007199254740992.0; // 2^53
    if (std::trunc(number) == number && std::fabs(number) < integralLimit) {
        out.append(QByteArray::number(static_cast<qint64>(number)));
        return;
    }
    out.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
}

void writeValue(QByteArray& out, const JSONValue& value, int indent, int depth);

void newline(QByteArray& out, int indent, int depth)
{
    if (indent <= 0)
        return;
    out.append('\n');
    out.append(QByteArray(indent * depth, ' '));
}

void writeValue(QByteArray& out, const JSONValue& value, int indent, int depth)
{
    switch (value.kind()) {
    case JSONValue::Kind::Null: out.append("null"); break;
    case JSONValue::Kind::Bool: out.append(*value.boolean() ? "true" : "false"); break;
    case JSONValue::Kind::Number: writeNumber(out, *value.number()); break;
    case JSONValue::Kind::String: writeString(out, *value.stringPtr()); break;
    case JSONValue::Kind::Array: {
        const JSONArray& array = *value.arrayPtr();
        out.append('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            newline(out, indent, depth + 1);
            writeValue(out, array.at(i), indent, depth + 1);
        }
        if (!array.isEmpty())
            newline(out, indent, depth);
        out.append(']');
        break;
    }
    case JSONValue::Kind::Object: {
        const JSONObject& object = *value.objectPtr();
        out.append('{');
        bool first = true;
        for (const auto& member : object) {
            if (!first)
                out.append(',');
            first = false;
            newline(out, indent, depth + 1);
            writeString(out, member.first);
            out.append(indent > 0 ? ": " : ":");
            writeValue(out, member.second, indent, depth + 1);
        }
        if (!object.isEmpty())
            newline(out, indent, depth);
        out.append('}');
        break;
    }
    }
}

} // namespace

QByteArray JSONValue::serialize() const
{
    QByteArray out;
    writeValue(out, *this, 0, 0);
    return out;
}

QByteArray JSONValue::serializePretty() const
{
    QByteArray out;
    writeValue(out, *this, 2, 0);
    return out;
}

} // namespace NBCore
