#pragma once

#include "Nembra/DependencyMap/MapLayout.h"
#include "Nembra/Workbench/BoardStage.h"

#include <QList>
#include <QString>

namespace Nembra {

// The stage symbol and the 0xRRGGBB accent strip of a card.
struct StageLook {
    QString symbol;
    unsigned accent = 0;

    bool operator==(const StageLook&) const = default;
};
StageLook stageLook(BoardStage stage);

// What a map card shows of its node, apart from the picture.
struct NodeCard {
    QString title;
    QString stage;
    StageLook look;
    StageTone tone = StageTone::Muted;
    // The owner as the card names them, empty without an owner; the member id its picture is looked up by.
    QString name;
    QString member;
    // The stage tag, empty on a completed card.
    QString tag;
    // Title, stage and name, the empty ones left out, joined by "，".
    QString label;

    bool operator==(const NodeCard&) const = default;
};

// The card of `node`: its owner is the first worker row, then manager row, whose "name" or
// "matrixUserID" is the owner, else the owner's Matrix local part or the owner itself.
NodeCard nodeCard(const WorkItemRecord& node, const QList<NBCore::JSONObject>& workers,
                  const QList<NBCore::JSONObject>& managers);

} // namespace Nembra
