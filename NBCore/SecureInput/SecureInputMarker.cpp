/*
 * Finds a credential request in message text and separates it from the words around it. The
 * overload for a message is a gate: it refuses messages by sender, state and content, and passes
 * the body of one that remains to the text overload. That one splits the body into lines, looks
 * for a single marker line, checks its surroundings and then cuts the text into message and
 * details. Each refusal is an empty result, never an exception.
 */
#include "NBCore/SecureInput/SecureInputMarker.h"

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Files/ChatAttachment.h"
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"

#include <QStringList>

namespace NBCore {

namespace {

// CR LF is one break; LF, CR, VT, FF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR each break a line.
QStringList lines(const QString& text)
{
    // The text after the last break is a line even when empty, so "a", CR LF, "b", LF gives "a",
    // "b" and "".
    QStringList result;
    qsizetype start = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f' && c != u'\u0085' && c != u'\u2028' && c != u'\u2029')
            continue;
        result.append(text.mid(start, at - start));
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line and pass for
        // the blank one the marker needs.
        if (c == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n')
            ++at;
        start = at + 1;
    }
    result.append(text.mid(start));
    return result;
}

bool blank(const QString& line)
{
    return line.trimmed().isEmpty();
}

// Any indentation is ignored, and a closing fence looks the same as an opening one.
bool opensFence(const QString& line)
{
    qsizetype at = 0;
    while (at < line.size() && line.at(at).isSpace())
        ++at;
    const QStringView rest = QStringView(line).sliced(at);
    return rest.startsWith(u"```") || rest.startsWith(u"~~~");
}

// Strips Markdown signs and blanks from both ends, so "## **安全输入请求**" counts. What remains must be
// exactly the title; a trailing colon makes it ordinary text.
bool heading(const QString& line)
{
    qsizetype first = 0, last = line.size();
    const auto decoration = [](QChar c) { return c == u'#' || c == u'*' || c == u' ' || c == u'\t'; };
    while (first < last && decoration(line.at(first)))
        ++first;
    while (last > first && decoration(line.at(last - 1)))
        --last;
    return QStringView(line).sliced(first, last - first) == u"安全输入请求";
}

// Every run block is finished text.
bool textBlocks(const JSONArray& blocks)
{
    for (const JSONValue& block : blocks) {
        const JSONObject* object = block.objectPtr();
        if (!object || object->string(u"type") != QLatin1String("text") || object->isTrue(u"isStreaming"))
            return false;
    }
    return true;
}

// No run at all is plain. When blocks are present they alone decide, and an empty array passes;
// without them the run must have version "1" and a non-empty run id.
bool plainRun(const JSONObject& content)
{
    const JSONValue* run = content.find(u"dir.iruzud.run");
    if (!run)
        return true;
    const JSONObject* object = run->objectPtr();
    if (!object)
        return false;
    if (const JSONValue* blocks = object->find(u"blocks")) {
        const JSONArray* array = blocks->arrayPtr();
        return array && textBlocks(*array);
    }
    const std::optional<QString> runID = object->string(u"run_id");
    return object->string(u"version") == QLatin1String("1") && runID && !runID->isEmpty();
}

} // namespace

std::optional<SecureInputMarker> SecureInputMarker::read(const QString& text)
{
    // Every bubble's text is read as it is presented, a growing answer's on every growth: a text without
    // the marker's opening is no request, and is not split into lines for the pattern.
    if (!text.contains(QLatin1String("[secure_input:")))
        return std::nullopt;
    // Trimming first means that index 0 is a marker opening the visible text.
    QStringList all = lines(text.trimmed());
    qsizetype marker = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!SquadCatalog::matches(all[i], QStringLiteral(R"(\[secure_input:[a-f0-9]{32}\])")))
            continue;
        // Two markers would leave it open which ticket is meant, so neither counts.
        if (marker >= 0)
            return std::nullopt;
        marker = i;
    }
    if (marker < 0)
        return std::nullopt;
    // A marker on the first line is exempt from these rules. Further down it needs a blank line
    // before it, a blank line or the end after it, and a text that does not start as a quote.
    if (marker > 0) {
        if (!blank(all[marker - 1]) || (marker + 1 < all.size() && !blank(all[marker + 1]))
            || text.trimmed().startsWith(u'>'))
            return std::nullopt;
        // Fences are not paired up: one anywhere above the marker rules it out, even if it was
        // closed again.
        for (qsizetype i = 0; i < marker; ++i)
            if (opensFence(all[i]))
                return std::nullopt;
    }

    SecureInputMarker result;
    // The opening "[secure_input:" is 14 characters long, and the 32 digits follow it.
    result.id = all[marker].mid(14, 32);
    // Must come after the id is read, as it deletes the marker line. A marker further down takes
    // the blank line before it along; a first-line marker has none.
    all.remove(marker > 0 ? marker - 1 : marker, marker > 0 ? 2 : 1);
    qsizetype headingAt = -1;
    for (qsizetype i = 0; i < all.size() && headingAt < 0; ++i)
        if (heading(all[i]))
            headingAt = i;
    if (headingAt < 0) {
        result.message = all.join(u'\n').trimmed();
        return result;
    }
    // The heading line itself lands in neither part. If nothing but blanks follows it,
    // requestDetails stays unset.
    result.message = all.first(headingAt).join(u'\n').trimmed();
    const QString details = all.sliced(headingAt + 1).join(u'\n').trimmed();
    if (!details.isEmpty())
        result.requestDetails = details;
    return result;
}

std::optional<SecureInputMarker> SecureInputMarker::read(const ChatMessage& message, const QString& manager, const QString& user)
{
    // The second test matters when manager and user are the same account: a user's own text must
    // not raise a request.
    if (message.sender() != manager || message.sender() == user || message.streaming() || message.stopped()
        || execution(message) || attachment(message))
        return std::nullopt;
    const JSONObject& content = message.content();
    if (content.string(u"msgtype") != QLatin1String("m.text"))
        return std::nullopt;
    if (const JSONObject* relation = content.objectPtr(u"m.relates_to"); relation && relation->string(u"rel_type") == QLatin1String("m.thread"))
        return std::nullopt;
    if (content.isTrue(u"dir.iruzud.answer_preview") || content.isTrue(u"dir.iruzud.progress_only")
        || content.contains(u"dir.iruzud.approval"))
        return std::nullopt;
    for (const JSONObject& block : message.blocks())
        if (block.string(u"type") != QLatin1String("text") || block.isTrue(u"isStreaming"))
            return std::nullopt;
    const QString* body = content.stringPtr(u"body");
    if (!body)
        return std::nullopt;
    // An mx-reply opening marks a Matrix rich reply, whose body may repeat the quoted message and
    // with it an old marker.
    if (const QString* formatted = content.stringPtr(u"formatted_body"); formatted && formatted->trimmed().startsWith(QLatin1String("<mx-reply>")))
        return std::nullopt;
    if (!plainRun(content))
        return std::nullopt;
    return read(*body);
}

} // namespace NBCore
