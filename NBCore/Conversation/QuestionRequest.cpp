/*
 * Reads question cards from a message's confirmation blocks, tracks whether they are still open
 * and builds the user's answer. parse tries each block with readCard, which reads the questions
 * and their options through readQuestion and readOption. status asks receipt first for what the
 * agent reported, and falls back on userDecision with the expiry and the user's own messages.
 * response checks the choices against the questions read earlier and relies on option ids being
 * unique within a question.
 */
#include "NBCore/Conversation/QuestionRequest.h"

#include "NBCore/Matrix/ChatMessage.h"

namespace NBCore {

namespace {

constexpr double defaultResponseWindow = 1800000; // 30 minutes

std::optional<HumanQuestion::Option> readOption(const JSONValue& value)
{
    const JSONObject* object = value.objectPtr();
    if (!object)
        return std::nullopt;
    const QString id = object->string(u"id").value_or(QString());
    const QString label = object->string(u"label").value_or(QString());
    if (id.isEmpty() || label.isEmpty())
        return std::nullopt;
    return HumanQuestion::Option{id, label, object->string(u"description"), object->isTrue(u"recommended")};
}

// An unreadable option is skipped, but a duplicate option id rejects the whole question, because
// an answer names options by id alone.
std::optional<HumanQuestion> readQuestion(const JSONValue& value, qsizetype position)
{
    const JSONObject* object = value.objectPtr();
    if (!object)
        return std::nullopt;
    HumanQuestion question;
    question.text = object->string(u"question").value_or(QString());
    if (question.text.isEmpty())
        return std::nullopt;
    QSet<QString> optionIDs;
    if (const JSONValue* options = object->find(u"options"); options && options->arrayPtr()) {
        for (const JSONValue& element : *options->arrayPtr()) {
            std::optional<HumanQuestion::Option> option = readOption(element);
            if (!option)
                continue;
            if (optionIDs.contains(option->id))
                return std::nullopt;
            optionIDs.insert(option->id);
            question.options.append(std::move(*option));
        }
    }
    // A question without an id is named by its position, so the first one becomes "0".
    question.id = object->string(u"id").value_or(QString::number(position));
    question.multiSelect = object->isTrue(u"multi_select");
    return question;
}

std::optional<QuestionRequest> readCard(const JSONObject& block, qsizetype index, const ChatMessage& message,
                                        const QString& roomID)
{
    if (block.string(u"type") != u"confirmation")
        return std::nullopt;
    // A block without a status counts as open, like one that is "pending"; any other value means
    // there is no card to answer.
    if (const JSONValue* status = block.find(u"status"); status && *status != JSONValue(QStringLiteral("pending")))
        return std::nullopt;
    QuestionRequest card;
    card.requestID = block.string(u"confirmation_id").value_or(QString());
    if (card.requestID.isEmpty())
        return std::nullopt;

    const JSONValue* questions = block.find(u"questions");
    // A block without a question array is read as a single question itself, with its own text and
    // options.
    const JSONArray raw = questions && questions->arrayPtr() ? *questions->arrayPtr() : JSONArray{JSONValue(block)};
    QSet<QString> questionIDs;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        std::optional<HumanQuestion> question = readQuestion(raw.at(i), i);
        // One unreadable or duplicate question drops the whole card, since answers are looked up
        // by question id and a partial card could not be answered in full.
        if (!question || questionIDs.contains(question->id))
            return std::nullopt;
        questionIDs.insert(question->id);
        card.questions.append(std::move(*question));
    }
    // An empty question array ends here, which keeps the questions of a card from ever being
    // empty.
    if (card.questions.isEmpty())
        return std::nullopt;

    if (const std::optional<double> expires = block.number(u"expires_at"); expires && *expires > 0)
        card.expiresAt = expires;
    // Without a positive expiry the card never expires, yet it still has a deadline: a message at
    // 1000 gives 1801000. Only expiresAt is read by expired().
    card.responseDeadline = card.expiresAt.value_or(message.timestamp() + defaultResponseWindow);
    // The first recommended option of each question is preselected, even where several may be
    // chosen. For this one tool nothing is preselected.
    if (block.string(u"tool_name") != u"select_team_admin") {
        for (const HumanQuestion& question : card.questions) {
            for (const HumanQuestion::Option& option : question.options) {
                if (option.recommended) {
                    card.initialChoices.insert(question.id, {option.id});
                    break;
                }
            }
        }
    }
    card.requestedOf = block.string(u"requested_of");
    card.sourceVersion = message.latestID();
    card.eventID = message.id();
    card.sender = message.sender();
    // The index counts all blocks of the message, including those that are not cards.
    card.blockIndex = index;
    card.roomID = roomID;
    return card;
}

} // namespace

QList<QuestionRequest> QuestionRequest::parse(const ChatMessage& message, const QString& roomID)
{
    QList<QuestionRequest> cards;
    const QList<JSONObject> blocks = message.blocks();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (std::optional<QuestionRequest> card = readCard(blocks.at(i), i, message, roomID))
            cards.append(std::move(*card));
    }
    return cards;
}

QString QuestionRequest::id() const
{
    return roomID + u'/' + sender + u'/' + requestID;
}

bool QuestionRequest::expired(double now) const
{
    // The expiry instant itself already counts as expired.
    return expiresAt && *expiresAt <= now;
}

bool QuestionRequest::canAnswer(const QString& user, bool admin) const
{
    if (user.isEmpty() || user == sender)
        return false;
    // A card addressed to someone else can be answered only by an admin; an absent or empty
    // addressee leaves it open to everyone but its sender.
    if (requestedOf && !requestedOf->isEmpty() && *requestedOf != user)
        return admin;
    return true;
}

std::optional<DecisionStatus> QuestionRequest::receipt(const QList<ChatMessage>& messages) const
{
    // The search runs from the back of the list and passes over statuses that do not end a card,
    // so a "pending" block does not hide an "answered" one further forward.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->sender() != sender)
            continue;
        for (const JSONObject& block : it->blocks()) {
            if (block.string(u"type") != u"confirmation" || block.string(u"confirmation_id") != requestID)
                continue;
            const QString status = block.string(u"status").value_or(QString());
            if (status == u"answered" || status == u"cancelled" || status == u"expired")
                return decisionStatusFromText(status);
        }
    }
    return std::nullopt;
}

bool QuestionRequest::resolved(const QList<ChatMessage>& messages) const
{
    return receipt(messages).has_value();
}

DecisionStatus QuestionRequest::status(const QList<ChatMessage>& messages, const QString& user, bool submitted,
                                       double now) const
{
    // The agent's report takes precedence over both expiry and a submitted answer.
    if (const std::optional<DecisionStatus> reported = receipt(messages))
        return *reported;
    return userDecision(expired(now), submitted, messages, user, requestID, eventID, sender, [](const JSONObject& answer) {
        const JSONValue* kind = answer.find(u"kind");
        // An answer that has a kind must be "ask_user"; one without a kind is accepted if it has a
        // text answer.
        return kind ? *kind == JSONValue(QStringLiteral("ask_user")) : answer.string(u"answer").has_value();
    });
}

std::optional<QuestionRequest::Response> QuestionRequest::response(const QHash<QString, QSet<QString>>& selected,
                                                                   const QHash<QString, QString>& custom,
                                                                   const QString& actor, double now) const
{
    if (expired(now))
        return std::nullopt;
    JSONArray responses;
    QStringList lines;
    for (const HumanQuestion& question : questions) {
        const QSet<QString> chosen = selected.value(question.id);
        const QString text = custom.value(question.id).trimmed();
        if (!question.multiSelect && chosen.size() > 1)
            return std::nullopt;
        QStringList picked;
        QStringList labels;
        // Walking the options rather than the chosen set gives the answer the card's order, as a
        // QSet has none.
        for (const HumanQuestion::Option& option : question.options) {
            if (chosen.contains(option.id)) {
                picked.append(option.id);
                labels.append(option.label);
            }
        }
        if (picked.size() != chosen.size())
            return std::nullopt; // a chosen id that is not an option of the question
        // Each question needs a choice or a text that is not just whitespace, otherwise there is
        // no response at all.
        if (chosen.isEmpty() && text.isEmpty())
            return std::nullopt;
        JSONArray pickedIDs;
        for (const QString& id : picked)
            pickedIDs.append(id);
        responses.append(JSONObject{
            {QStringLiteral("id"), question.id},
            {QStringLiteral("selected"), pickedIDs},
            {QStringLiteral("custom"), text},
        });
        if (!text.isEmpty())
            labels.append(text);
        // The custom text follows the labels on the question's line, so options A and C with the
        // text "x" give three entries parted by full-width semicolons.
        lines.append(labels.join(u'\uFF1B'));
    }
    const QString body = QStringLiteral("【干预答复】\n") + lines.join(u'\n');
    JSONObject answer{
        {QStringLiteral("kind"), QStringLiteral("ask_user")},
        {QStringLiteral("confirmation_id"), requestID},
        {QStringLiteral("agent_id"), sender},
        {QStringLiteral("actor"), actor},
        {QStringLiteral("answer"), body},
        {QStringLiteral("responses"), responses},
    };
    return Response{body, answerMessageContent(std::move(answer), eventID)};
}

} // namespace NBCore
