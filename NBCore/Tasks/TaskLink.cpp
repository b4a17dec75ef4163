#include "NBCore/Tasks/TaskLink.h"

#include <QStringDecoder>

namespace NBCore {

namespace {

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Percent-decoding that refuses a "%" without two hex digits and escapes that do not form UTF-8.
std::optional<QString> percentDecoded(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] != u'%') {
            const qsizetype start = index;
            while (index + 1 < text.size() && text[index + 1] != u'%')
                ++index;
            bytes += text.mid(start, index - start + 1).toUtf8();
            continue;
        }
        if (index + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[index + 1].unicode());
        const int low = hexValue(text[index + 2].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        index += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<TaskLink> TaskLink::read(const QString& message)
{
    const QLatin1String separator("/collaboration?room=");
    const QString marker = QStringLiteral("[查看任务](#workbench/tasks/");
    const qsizetype start = message.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype targetStart = start + marker.size();
    const qsizetype end = message.indexOf(u')', targetStart);
    if (end < 0)
        return std::nullopt;
    const QStringView target = QStringView(message).mid(targetStart, end - targetStart);
    const qsizetype split = target.indexOf(separator);
    if (split < 0 || target.indexOf(separator, split + separator.size()) >= 0)
        return std::nullopt;
    const std::optional<QString> taskID = percentDecoded(target.left(split));
    if (!taskID || taskID->isEmpty())
        return std::nullopt;
    const std::optional<QString> roomID = percentDecoded(target.mid(split + separator.size()));
    if (!roomID || !roomID->startsWith(u'!'))
        return std::nullopt;
    const QString text = (message.left(start) + message.mid(end + 1)).trimmed();
    return TaskLink(text, *taskID, *roomID);
}

std::optional<BoardTask> TaskLink::resolve(const QList<BoardTask>& rows) const
{
    const BoardTask* match = nullptr;
    for (const BoardTask& row : rows) {
        if (row.taskID == m_taskID && row.roomID == m_roomID) {
            if (match)
                return std::nullopt;
            match = &row;
        }
    }
    return match ? std::optional(*match) : std::nullopt;
}

} // namespace NBCore
