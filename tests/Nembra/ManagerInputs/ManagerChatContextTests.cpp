/*
 * Checks which messages of a chat get a secure input card, and how the key of a chat is put
 * together. A helper builds messages with a marker in their text, and the one test hands a mixed
 * list of them to a ManagerChatContext.
 */
#include "Nembra/ManagerInputs/ManagerChatContext.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::ChatMessage;

namespace {

const QString manager = QStringLiteral("@manager:hs");
const QString user = QStringLiteral("@alice:hs");

ChatMessage message(const char* id, const QString& sender, const QString& marker)
{
    ChatMessage::Fields fields;
    fields.id = QString::fromLatin1(id);
    fields.sender = sender;
    fields.body = QStringLiteral("请填写 OpenAI 密钥。\n\n[secure_input:") + marker + u']';
    fields.content = NBCore::JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                        {QStringLiteral("body"), fields.body}};
    return ChatMessage(std::move(fields));
}

} // namespace

TEST(ManagerChatContext, EachRequestGetsOneCardOnTheFirstManagerMessageThatNamesIt)
{
    const QString first = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString second = QStringLiteral("fedcba9876543210fedcba9876543210");
    const ManagerChatContext context{
        NBCore::AccountSession(NBCore::ServerAddress(QStringLiteral("https://hs")), NBCore::ServerAddress(QStringLiteral("https://c")),
                               QStringLiteral("tok"), user),
        QStringLiteral("!a|b:hs"), manager, nullptr, nullptr};
    // Five messages, two cards, keyed by message id. $quote and $other do not come from the
    // manager, and $again names a request that $first already holds.
    const QHash<QString, NBCore::SecureInputMarker> markers = context.markers({
        message("$quote", user, first),
        message("$first", manager, first),
        message("$again", manager, first),
        message("$other", QStringLiteral("@worker:hs"), second),
        message("$second", manager, second),
    });
    EXPECT_EQ(markers.keys().size(), 2);
    EXPECT_EQ(markers.value(QStringLiteral("$first")).id, first);
    EXPECT_EQ(markers.value(QStringLiteral("$second")).id, second);
    // The room id goes in unchanged, even with a bar of its own, so the key serves for comparing
    // and cannot be split back at the bars.
    EXPECT_EQ(context.key(), context.session.id().toString(QUuid::WithoutBraces) + QStringLiteral("|!a|b:hs|@manager:hs"));
}
