#pragma once

// What a room feed reads once per event and once per shown message, kept between the feeds of one room:
// a new feed reuses the facts of every event that is unchanged.
#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Content/CallIndex.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Feed/FoldedTexts.h"
#include "Nembra/Feed/ParallelWork.h"

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSharedData>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Nembra::FeedFacts {

// The facts below are shared between the feeds of a room and held by the thousand: a handle is one pointer
// wide and the count sits in the record itself.
template <typename Record>
using Shared = QExplicitlySharedDataPointer<const Record>;

// A run-status report as the run-state recording reads it.
struct RunStatus {
    RunPhase phase;
    QStringList aliases;
};

// A user's request to stop a single agent's run.
struct StopRequest {
    QString agent;
    QString run;
};

struct Event : QSharedData {
private:
    // Beside the other flags, in the word that the count leaves free.
    bool m_message : 1 = false; // an "m.room.message"
    bool m_edit : 1 = false;
    bool m_redaction : 1 = false;

public:
    bool newContent : 1 = false; // an "m.new_content" object
    bool digest : 1 = false;
    bool hasExecution : 1 = false; // the key, with any value
    bool dropsAfterStop : 1 = false; // a preview or progress notice
    NBCore::MatrixEvent event; // as stored

    // Into `event`, which holds them unchanged as long as the facts live; null when absent. Looked up again
    // for the few events that have one, so that the others stay small.
    const QString* replacement() const { return m_edit ? event.replacementIDPtr() : nullptr; }
    const QString* redacts() const { return m_redaction ? event.redactionTarget() : nullptr; }

    // The event as the feed shows it: `event` itself, the room-message form of a steer, or null.
    const NBCore::MatrixEvent* display() const
    {
        return m_message ? &event : m_detail && m_detail->steer ? &*m_detail->steer : nullptr;
    }
    // The rare facts, null when absent.
    const std::optional<QString>& readTarget() const { return detail().readTarget; }
    const RunStatus* status() const { return held(detail().status); }
    const QString& run() const { return detail().run; }
    const StopRequest* stopRequest() const { return held(detail().stopRequest); }
    const ExecutionReport* report() const { return held(detail().report); }
    // A progress notice: "m.notice", progress only, with its "dir.iruzud.run_id".
    const std::optional<QString>& progressNoticeRun() const { return detail().progressNoticeRun; }

    Event(const NBCore::MatrixEvent& stored, const QString& roomID);

private:
    // What few events have, in one allocation made only for them, so that the many others stay small.
    struct Detail {
        std::optional<QString> readTarget;
        std::optional<RunStatus> status;
        QString run;
        std::optional<StopRequest> stopRequest;
        std::optional<ExecutionReport> report;
        std::optional<QString> progressNoticeRun;
        std::optional<NBCore::MatrixEvent> steer;
    };
    static const Detail& none();
    const Detail& detail() const { return m_detail ? *m_detail : none(); }
    template <typename T>
    static const T* held(const std::optional<T>& value) { return value ? &*value : nullptr; }
    std::unique_ptr<const Detail> m_detail;
};

// The facts of a shown message that the run grouping, the answers and the queries read.
struct Message {
    // Bits, since a feed holds the facts of every message it shows.
    bool streaming : 1 = false;
    bool answerPreview : 1 = false;
    bool processOnly : 1 = false;
    bool media : 1 = false;
    bool approval : 1 = false;
    bool progressOnly : 1 = false;
    bool answerSegment : 1 = false;
    bool textMessage : 1 = false; // "msgtype" "m.text"
    bool published : 1 = false;
    bool textBlocksOnly : 1 = false;

    // A block that the run's tool process shows: a tool step or a failed run end.
    struct Step {
        NBCore::JSONObject block;
        // "tool_call_id" of a "tool_call" or "tool_result" block; empty for any other step.
        QString call;
        bool thinking = false;
        bool started = false; // has "started_at"
    };
    const QString& runKey() const { return detail().runKey; }
    // The run end of the last block that is one.
    const std::optional<NBCore::RunEnd>& ending() const { return detail().ending; }
    const std::optional<QString>& thread() const { return detail().thread; }
    const std::optional<QString>& supplement() const { return detail().supplement; }
    const QList<NBCore::JSONObject>& blocks() const { return detail().blocks; }
    const QList<Step>& steps() const { return detail().steps; }
    // The steps as the message files them under its own id, and their call index.
    const QList<NBCore::JSONObject>& ownSteps() const { return detail().ownSteps; }
    const CallIndex& ownIndex() const { return detail().ownIndex; }
    // The same once the run has ended: no step waits any more.
    const QList<NBCore::JSONObject>& settledSteps() const { return detail().settledSteps; }

    // The facts of a plain text.
    Message() = default;
    explicit Message(const NBCore::ChatMessage& message);

private:
    // What a plain text has none of, in one allocation made only for the messages that have some.
    struct Detail {
        QString runKey;
        std::optional<QString> thread;
        std::optional<QString> supplement;
        QList<NBCore::JSONObject> blocks;
        std::optional<NBCore::RunEnd> ending;
        QList<Step> steps;
        QList<NBCore::JSONObject> ownSteps;
        CallIndex ownIndex;
        QList<NBCore::JSONObject> settledSteps;
    };
    static const Detail& none();
    const Detail& detail() const { return m_detail ? *m_detail : none(); }
    std::unique_ptr<Detail> m_detail;
};

// Where an edited message's tool calls find the times they lost.
struct TimingSource {
    QString run;
    const NBCore::MatrixEvent* original;
    QList<NBCore::MatrixEvent> edits;
    const NBCore::MatrixEvent* winning;
};

// Removes the statuses that wait for something; true when there was one.
bool settle(QList<NBCore::JSONObject>& steps);

// Files the steps of a message sent at `time` under an owner: an update of a known call merges into
// that call's step.
void fileSteps(QList<NBCore::JSONObject>& steps, CallIndex& index, const Message& message, double time,
               const TimingSource* timing);

// The message the event of a place becomes with its winning edit, held at that place for as long as the
// place keeps the same event. The events it refers to are those of the cache that holds it.
struct Built : QSharedData {
private:
    // Beside the count, in the word it leaves free.
    bool m_hasMessage = false;

public:
    const Event* edit = nullptr;
    // Those of message(), when there is one.
    Message facts;

    // Null when the event makes no message.
    const NBCore::ChatMessage* message() const { return m_hasMessage ? &m_message : nullptr; }
    void hold(NBCore::ChatMessage message)
    {
        m_message = std::move(message);
        m_hasMessage = true;
        facts = Message(m_message);
    }

private:
    NBCore::ChatMessage m_message;
};

// The message a room holding only `event` and, when given, `edit` would list.
std::optional<NBCore::ChatMessage> singleMessage(const QString& roomID, const NBCore::MatrixEvent& event,
                                                 const NBCore::MatrixEvent* edit);

// The tool steps filed under one owner message, folded from the messages filed there in order. A new
// feed reuses them while the same messages, with the same edits, are filed.
struct Filing : QSharedData {
    struct Input {
        const Message* facts;
        // The edits of a message whose tool calls take back the times that its edit lost.
        QList<const Event*> edits;
        bool operator==(const Input& other) const = default;
    };
    QList<Input> inputs;
    QList<NBCore::JSONObject> steps;
    // The same once their run has ended, when a feed needed them so.
    std::optional<QList<NBCore::JSONObject>> settled;
};

// An event with a display form, with its sort key (ascending time, then id) and what the last feed built
// of it, which the next feed takes from here instead of looking it up by id.
struct Placed {
    double time;
    const QString* id;
    const Event* facts;
    Shared<Built> built = {};
    // The steps filed under its message, when it owns some.
    Shared<Filing> filing = {};
    // Some event of the room redacts it.
    bool redacted = false;
    // What the passes that read few events need of it, so that they pass over the others without reading them:
    // an edit or a run-state report, and an execution report.
    bool recorded = false;
    bool reported = false;
    bool operator<(const Placed& other) const { return FeedEvents::inDisplayOrder(time, *id, other.time, *other.id); }
};

struct Cache {
    QString roomID;
    // Every event with a display form, redacted or not, in display order: a sync that only adds events
    // merges them in. Ids are unique, so no two places are equal and the order is that of a stable sort.
    std::vector<Placed> order;
    // Every event of the room, in the order the room lists them, which it keeps for the events it held: a
    // rebuild finds most of them here, one beside the other, instead of looking each one up by id.
    std::vector<Shared<Event>> listed;
    // Beside each message id whose event the feed shows, the event whose content it shows, sorted by
    // message id: both are held by the events above.
    struct Latest {
        const QString* message;
        const QString* shown;
    };
    std::vector<Latest> latest;
    QList<ExecutionReport> reports;
};

// The searched texts of the tool steps of each owner message, one group per owner, as read from `process`.
struct ToolTexts {
    QHash<QString, QList<NBCore::JSONObject>> process;
    QHash<QString, qsizetype> groups;
    FoldedTexts texts;
};

// The agent-run answers of one feed, asked again and again until the next feed.
struct RunMemo {
    QHash<QString, QString> members;
    QString user;
    QSet<QString> agents;
    std::optional<QList<Execution>> active;
    QHash<QString, std::optional<QString>> confirmations;
    // The searched texts of the bubbles, one group each, read once per feed from `searchedBubbles`, and
    // each bubble's group of tool texts, or -1.
    FoldedTexts bubbleTexts;
    QList<ChatBubble> searchedBubbles;
    std::vector<qsizetype> bubbleTools;
    // The tool texts of this feed once searched; until then, those of the feed before it, whose owners
    // with the very same steps keep their texts.
    std::shared_ptr<const ToolTexts> toolTexts;
    std::shared_ptr<const ToolTexts> toolTextsBefore;
    // The tool texts being read ahead of the first term, and the reading, until a term takes them.
    std::shared_ptr<const ToolTexts> toolTextsAhead;
    std::shared_ptr<SideWork> toolTextsReading;
    // The last term asked and the bubbles holding it.
    std::optional<QString> matchedTerm;
    std::vector<bool> matched;

    // Forgets everything when the room's members changed since the last question.
    void follow(const NBCore::ChatRoom& room);
};

bool sameEvent(const NBCore::MatrixEvent& a, const NBCore::MatrixEvent& b);
bool sameMessage(const NBCore::ChatMessage& a, const NBCore::ChatMessage& b);

} // namespace Nembra::FeedFacts
