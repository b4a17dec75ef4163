/*
 * Turns the input into Matrix events, ingests them into one room and passes that room's messages
 * first to the approval and question readers, then to the execution queries. The results are
 * thrown away: beyond the JSON comparison made while the input is read, a run fails only by
 * crashing or by letting an exception escape.
 */
#include "FuzzInput.h"

#include "NBCore/Conversation/Approval.h"
#include "NBCore/Conversation/Execution.h"
#include "NBCore/Conversation/QuestionRequest.h"
#include "NBCore/Matrix/ChatRoom.h"

// A room of fuzzed events: the approval, question and execution readers never fail on its messages, and
// what they accept answers every later query of the cards and the run controls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<NBCore::MatrixEvent> events = NBFuzz::events(data, size);
    if (events.isEmpty())
        return 0;
    const QString roomID = QStringLiteral("!room:srv");
    const QString user = QStringLiteral("@me:srv");
    NBCore::ChatRoom room(roomID);
    room.ingest(events);
    const QList<NBCore::ChatMessage> messages = room.messages();
    // A fixed time instead of the clock, so that a saved input takes the same path on every
    // replay.
    const double now = 1.7e12;
    for (const NBCore::ChatMessage& message : messages) {
        if (const std::optional<NBCore::Approval> approval = NBCore::Approval::read(message, roomID)) {
            (void)approval->status(messages, user, false, now);
            (void)approval->command(true);
            (void)approval->answerContent(false, user);
        }
        for (const NBCore::QuestionRequest& question : NBCore::QuestionRequest::parse(message, roomID)) {
            (void)question.status(messages, user, false, now);
            (void)question.canAnswer(user, true);
            // The answer starts from the preselected choices and adds the first option, which a
            // set holds once even if it was already chosen. A question without options gets only
            // the typed text, and questions sharing an id share one entry.
            QHash<QString, QSet<QString>> selected = question.initialChoices;
            QHash<QString, QString> custom;
            for (const NBCore::HumanQuestion& asked : question.questions) {
                if (!asked.options.isEmpty())
                    selected[asked.id].insert(asked.options.first().id);
                custom.insert(asked.id, QStringLiteral("答"));
            }
            (void)question.response(selected, custom, user, now);
        }
    }
    QSet<QString> agents;
    for (const NBCore::ChatMessage& message : messages)
        agents.insert(message.sender());
    const QList<NBCore::Execution> runs = NBCore::latestExecutions(room, user, agents);
    for (const NBCore::Execution& run : runs) {
        (void)NBCore::stopRequest(room, run, user);
        (void)NBCore::canQueue(room, run, user, run.agent);
        (void)run.control(true, QStringLiteral("txn"));
        (void)run.control(false, QStringLiteral("txn"));
    }
    (void)NBCore::controlTarget(room, runs, std::nullopt, messages.isEmpty() ? std::nullopt : std::optional(messages.last().id()), true);
    // One release consumes all the runs in turn, so whatever it keeps from one run is present for
    // the next.
    NBCore::QueueRelease release;
    for (const NBCore::Execution& run : runs)
        (void)release.consume(run, run.agent);
    return 0;
}
