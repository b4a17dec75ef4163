#include "FuzzInput.h"

#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "Nembra/ChatMemberText/InlineMarkdown.h"

#include <QElapsedTimer>
#include <QRegularExpression>

// Any text, with members named by its own lines: the mention scan, the inline parser and the writer never
// crash, stay fast, and write no tag of their own making other than b, i, s, code, a href, span and br.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(NBFuzz::bytes(data, size));
    QHash<QString, QString> members;
    QStringList addressed;
    for (const QString& line : text.split(u'\n').mid(0, 4)) {
        const QString id = QStringLiteral("@") + line.left(8) + QStringLiteral(":x");
        members.insert(id, line.mid(8, 12));
        addressed.append(id);
    }
    QElapsedTimer timer;
    timer.start();
    const Nembra::ChatMemberText rendered =
        Nembra::ChatMemberText::render(text, addressed, members, Nembra::RichTextStyle::forAppearance(false));
    // Linear: well under a second for the largest inputs the fuzzer makes.
    if (timer.elapsed() > 1000 + qint64(size) / 100)
        std::abort();
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)([^>]*)>"));
    static const QRegularExpression own(QStringLiteral(
        R"(^(?:(?:b|i|s|code|br)|a href="[^"<>]*"|span style="[-a-z0-9:;,.%#()\s]*")$)"));
    static const QStringList closing{"b", "i", "s", "code", "a", "span"};
    for (const QString& html : {rendered.body, rendered.addressees}) {
        auto tags = tag.globalMatch(html);
        while (tags.hasNext()) {
            const auto match = tags.next();
            const bool allowed = match.captured(1).isEmpty() ? own.match(match.captured(2) + match.captured(3)).hasMatch()
                                                             : closing.contains(match.captured(2));
            if (!allowed)
                std::abort();
        }
        if (html.contains(u"<img") || html.contains(u"<script"))
            std::abort();
    }
    return 0;
}
