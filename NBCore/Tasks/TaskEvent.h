#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <optional>

namespace NBCore {

// Events of a task's life as the controller records them.
namespace TaskEvent {

// The time of a task's "created_at" or "completed_at" or a history entry's "ts", in seconds since
// 1970 with its fraction: an ISO 8601 date-time text (with or without fractional seconds, with a zone)
// or a number of milliseconds. Nothing for any other value and for times not after 1970; numbers are
// never read as seconds.
std::optional<double> date(const std::optional<JSONValue>& value);
// The same reading of a date-time text alone, whatever its year.
std::optional<double> dateTime(const QString& text);

} // namespace TaskEvent

} // namespace NBCore
