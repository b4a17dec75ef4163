/*
 * Builds what a card shows of one work item: texts, symbol, accent, tone and the names of its
 * owner. nodeCard() looks the owner up among the agent rows, falls back to the owner id where a
 * row or a field is lacking, and derives the tag and label from the board stage.
 */
#include "Nembra/DependencyMap/NodeCard.h"

#include "Nembra/Requests/RequestHelpers.h"

namespace Nembra {

using RequestHelpers::text;

// Stages without a look of their own share the grey clock. Revision has the accent of a failure
// but its own symbol.
StageLook stageLook(BoardStage stage)
{
    switch (stage) {
    case BoardStage::Active: return {QStringLiteral("arrow.clockwise"), 0xF4BD2B};
    case BoardStage::Completed: return {QStringLiteral("checkmark.circle"), 0x07C160};
    case BoardStage::Blocked:
    case BoardStage::Failed: return {QStringLiteral("exclamationmark.circle"), 0xEE7D89};
    case BoardStage::Revision: return {QStringLiteral("arrow.counterclockwise"), 0xEE7D89};
    case BoardStage::Pending:
    case BoardStage::Assigned:
    case BoardStage::Review:
    case BoardStage::Cancelled:
    case BoardStage::Unknown: break;
    }
    return {QStringLiteral("clock"), 0x94A3B8};
}

namespace {

// The returned pointer leads into the caller's lists and holds only while they stay unchanged.
// Workers are searched first, so a worker wins over a manager of the same name.
const NBCore::JSONObject* agentRow(const QString& owner, const QList<NBCore::JSONObject>& workers,
                                   const QList<NBCore::JSONObject>& managers)
{
    // Without this, a row whose name reads as empty would match a node without an owner.
    if (owner.isEmpty())
        return nullptr;
    for (const QList<NBCore::JSONObject>* rows : {&workers, &managers}) {
        for (const NBCore::JSONObject& row : *rows) {
            if (text(row, u"name") == owner || text(row, u"matrixUserID") == owner)
                return &row;
        }
    }
    return nullptr;
}

// "@coder:server" reads "coder"; a name without ":" or "@" stays as it is.
QString localPart(const QString& owner)
{
    QStringView rest(owner);
    while (rest.startsWith(u':'))
        rest = rest.mid(1);
    // With no colon indexOf() gives -1, for which left() returns the whole view.
    rest = rest.left(rest.indexOf(u':'));
    while (rest.startsWith(u'@'))
        rest = rest.mid(1);
    while (rest.endsWith(u'@'))
        rest.chop(1);
    return rest.toString();
}

} // namespace

NodeCard nodeCard(const WorkItemRecord& node, const QList<NBCore::JSONObject>& workers,
                  const QList<NBCore::JSONObject>& managers)
{
    NodeCard card;
    const BoardStage stage = boardStage(node);
    card.title = node.title();
    card.stage = node.stage();
    card.look = stageLook(stage);
    // The tone follows the stage text while the look follows the board stage, so a new stage needs
    // an entry in both mappings.
    card.tone = stageColor(card.stage);
    const QString owner = node.owner();
    const NBCore::JSONObject* row = agentRow(owner, workers, managers);
    const NBCore::JSONValue* name = row ? row->find(u"name") : nullptr;
    // A row found by its user id may lack a string name; the owner's local part stands in then.
    card.name = name && name->stringPtr() ? *name->stringPtr() : localPart(owner);
    const NBCore::JSONValue* member = row ? row->find(u"matrixUserID") : nullptr;
    card.member = member && member->stringPtr() ? *member->stringPtr() : owner;
    if (stage != BoardStage::Completed)
        card.tag = rawValue(stage);
    QStringList parts;
    // The label names the stage of a completed card too, although its tag stays empty.
    for (const QString& part : {card.title, rawValue(stage), card.name}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    card.label = parts.join(u"，");
    return card;
}

} // namespace Nembra
