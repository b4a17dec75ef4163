// The run content that agents write into their messages, as far as the room model needs it.
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/MatrixEvent.h"

namespace NBCore {

namespace {

// The version "1" run object of a content, or nullptr.
const JSONObject* runObject(const JSONObject& content)
{
    const JSONValue* run = content.find(u"dir.iruzud.run");
    const JSONObject* object = run ? run->objectPtr() : nullptr;
    if (!object)
        return nullptr;
    const JSONValue* version = object->find(u"version");
    // The version must be the text "1"; a numeric 1 gives nullptr. The result points into the
    // content passed in and must not outlive it.
    return version && version->stringPtr() && *version->stringPtr() == u"1" ? object : nullptr;
}

bool stringIs(const JSONObject& object, JSONKey key, QStringView expected)
{
    const QString* text = object.stringPtr(key);
    return text && *text == expected;
}

// Both times are numbers and the start comes strictly before the end.
bool isTimed(const JSONObject& block)
{
    const std::optional<double> started = block.number(u"started_at");
    const std::optional<double> finished = block.number(u"finished_at");
    return started && finished && *started < *finished;
}

} // namespace

std::optional<QString> ChatMessage::runIDOf(const JSONObject& content)
{
    // The run's version is not checked here, so a run that blocks() ignores still has an id. A run
    // object without a textual run_id falls through to the flat key.
    if (const std::optional<JSONObject> run = content.object(u"dir.iruzud.run")) {
        if (const QString* id = run->stringPtr(u"run_id"))
            return *id;
    }
    return content.string(u"dir.iruzud.run_id");
}

QList<JSONObject> ChatMessage::blocks() const
{
    QList<JSONObject> result;
    const JSONObject* run = runObject(content());
    const JSONValue* blocks = run ? run->find(u"blocks") : nullptr;
    if (!blocks || !blocks->arrayPtr())
        return result;
    // Entries that are not objects are dropped, so positions count objects only: an array of
    // object, text, object gives positions 0 and 1. recoverToolTiming uses these positions as its
    // keys.
    for (const JSONValue& block : *blocks->arrayPtr()) {
        if (const JSONObject* object = block.objectPtr())
            result.append(*object);
    }
    return result;
}

bool ChatMessage::streaming() const
{
    // The stop wins over streaming marks still present in the content.
    if (stopped())
        return false;
    const JSONObject& content = this->content();
    if (content.isTrue(u"dir.iruzud.streaming") || content.isTrue(u"m.streaming") || content.isTrue(u"streaming"))
        return true;
    if (content.hasNonNull(u"org.matrix.msc4357.live"))
        return true;
    // A present "dir.iruzud.status" hides "status", whatever it holds.
    const QStringView key = content.contains(u"dir.iruzud.status") ? QStringView(u"dir.iruzud.status")
                                                                     : QStringView(u"status");
    const QString* status = content.stringPtr(key);
    return status && (*status == u"streaming" || *status == u"in_progress");
}

// Pairs each ended but untimed tool call of the latest content with the call of the same
// tool_call_id in the first version. The times go into recoveredTiming under the block's position;
// the content itself stays as received.
void ChatMessage::recoverToolTiming(const MatrixEvent& root)
{
    const double timestamp = this->timestamp();
    const double updatedAt = this->updatedAt();
    // The estimate below runs from timestamp to updatedAt, so it needs a real start and a strictly
    // later end. A message without a later edit has none.
    if (timestamp <= 0 || updatedAt <= timestamp)
        return;
    const std::optional<QString> run = runID();
    if (!run || run->isEmpty())
        return;
    const JSONObject* rootRun = runObject(root.content());
    // Call ids are matched only within one run; a first version from another run says nothing
    // about these calls.
    if (!rootRun || !stringIs(*rootRun, u"run_id", *run))
        return;
    const JSONValue* rootBlocksValue = rootRun->find(u"blocks");
    const JSONArray* rootBlocks = rootBlocksValue ? rootBlocksValue->arrayPtr() : nullptr;
    if (!rootBlocks)
        return;

    // blocks() returns a list of its own, which stays valid when edit() below detaches the shared
    // fields.
    const QList<JSONObject> latest = blocks();
    for (int index = 0; index < latest.size(); ++index) {
        const JSONObject& block = latest.at(index);
        if (!stringIs(block, u"type", u"tool_call") || isTimed(block))
            continue;
        // A call that has not ended gets no times, since either source below would give it a
        // finish.
        if (!stringIs(block, u"status", u"succeeded") && !stringIs(block, u"status", u"failed"))
            continue;
        const QString* callID = block.stringPtr(u"tool_call_id");
        if (!callID || callID->isEmpty())
            continue;

        // If the first version repeats a call id, its first block wins.
        const JSONObject* earlier = nullptr;
        for (const JSONValue& candidate : *rootBlocks) {
            const JSONObject* object = candidate.objectPtr();
            if (object && stringIs(*object, u"type", u"tool_call") && stringIs(*object, u"tool_call_id", *callID)) {
                earlier = object;
                break;
            }
        }
        if (!earlier)
            continue;

        // Real times from the first version are preferred. timing_estimated is copied along with
        // them, so times that were already an estimate stay marked as one.
        if (isTimed(*earlier)) {
            JSONObject timing;
            for (QStringView key : {u"started_at", u"finished_at", u"timing_estimated"}) {
                if (const JSONValue* value = earlier->find(key))
                    timing.insert(key.toString(), *value);
            }
            edit().recoveredTiming.insert(index, timing);
        } else if (stringIs(*earlier, u"status", u"running") || stringIs(*earlier, u"status", u"pending")) {
            // The call was unfinished in the first version and has ended since, so the message's
            // own times stand in for it: a timestamp of 1000 and an updatedAt of 5000 give a start
            // of 1000 and a finish of 5000, marked as estimated. A call that had already ended
            // there without times gets no entry.
            edit().recoveredTiming.insert(index, JSONObject{{QStringLiteral("started_at"), timestamp},
                                                     {QStringLiteral("finished_at"), updatedAt},
                                                     {QStringLiteral("timing_estimated"), true}});
        }
    }
}

} // namespace NBCore
