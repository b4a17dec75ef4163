#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace Nembra {

// The unsent choices of one question card, per question id.
struct QuestionDraft {
    QHash<QString, QSet<QString>> selected;
    QHash<QString, QString> custom;
};

} // namespace Nembra
