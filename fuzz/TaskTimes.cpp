#include "FuzzInput.h"

#include "NBCore/Tasks/TaskEvent.h"

#include <cmath>

// Any JSON value reads as a time after 1970 or as none; a text's reading never depends on its copy.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> value = NBFuzz::value(data, size);
    const QString text = QString::fromUtf8(NBFuzz::bytes(data, size));
    for (const std::optional<NBCore::JSONValue>& input : {value, std::optional<NBCore::JSONValue>(text)}) {
        const std::optional<double> seconds = NBCore::TaskEvent::date(input);
        if (seconds && !(std::isfinite(*seconds) && *seconds > 0))
            std::abort();
    }
    for (const NBCore::TaskEvent::Form form : {NBCore::TaskEvent::Form::lenient, NBCore::TaskEvent::Form::exact}) {
        if (NBCore::TaskEvent::dateTime(text, form) != NBCore::TaskEvent::dateTime(QString(text.constData(), text.size()), form))
            std::abort();
    }
    return 0;
}
