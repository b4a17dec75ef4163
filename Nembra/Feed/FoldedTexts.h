#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace Nembra {

// Many texts searched for one term at a time, as `QString::contains(term, Qt::CaseInsensitive)` searches
// each of them: folded once, character by character, and laid end to end in groups, so that a term is
// looked for in all of them in one pass.
class FoldedTexts {
public:
    // The term folded for `holding`, each character as the case-insensitive comparison folds it; none when
    // a folded search cannot answer as the comparison does (the term holds half of a surrogate pair, which
    // the comparison folds differently at a text's start and further on, or the character that parts the
    // texts here).
    static std::optional<QString> foldedTerm(QStringView term);

    // Adds a text to the group being filled.
    void add(QStringView text);
    // Closes the group being filled, which may hold no text.
    void endGroup();
    // Adds the texts of a group of `other` as a group of its own.
    void addGroup(const FoldedTexts& other, qsizetype group);
    qsizetype groups() const { return qsizetype(m_ends.size()); }

    // Sets, for each group holding `folded` in one of its texts, its place in `held`, which has one per group.
    void holding(const QString& folded, std::vector<bool>& held) const;

private:
    // The folded texts, each followed by the separator.
    QString m_folded;
    // Where each group's last text ends.
    std::vector<qsizetype> m_ends;
};

} // namespace Nembra
