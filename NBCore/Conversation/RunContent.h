#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace NBCore {

class ChatMessage;

// How an agent run ended, read from one run block.
enum class RunEnd { Completed, Quiet, Cancelled, Failed };

std::optional<RunEnd> runEnd(const JSONObject& block);
std::optional<RunEnd> runEndFromText(QStringView text);
QString runEndText(RunEnd end);
// The run status word of the end: "completed", "stopped" or "failed".
QString runEndStatus(RunEnd end);

// The agent's execution status object ("dez.udizir.execution").
std::optional<JSONObject> execution(const ChatMessage& message);
// The message is a final answer of its run (not a preview, progress without text, or a bare end).
bool finalAnswer(const ChatMessage& message);
// The same with the message's blocks already read.
bool finalAnswer(const ChatMessage& message, const QList<JSONObject>& blocks);
// The message is a run's published reply.
bool publishedRunReply(const ChatMessage& message);
// The message is an assistant's own wake-up digest.
bool assistantWake(const ChatMessage& message);
// The task id that an assignment or task status line names.
std::optional<QString> assignment(const ChatMessage& message);

} // namespace NBCore
