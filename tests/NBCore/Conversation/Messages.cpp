#include "Messages.h"

namespace NBTest {

NBCore::ChatMessage message(const QString& id, const QString& sender, double timestamp, const char* content)
{
    const NBCore::JSONObject object = jsonObject(content);
    return NBCore::ChatMessage{.id = id,
                               .sender = sender,
                               .timestamp = timestamp,
                               .body = object.string(u"body").value_or(QString()),
                               .latestID = id,
                               .updatedAt = timestamp,
                               .content = object};
}

} // namespace NBTest
