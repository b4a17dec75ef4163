/*
 * Maps the sections to their titles and symbol names, and finds a section again by its title. The
 * lookup walks `allCases` and compares with `rawValue`, so a title is written down in one place
 * only.
 */
#include "Nembra/Workspace/SectionID.h"

namespace Nembra::Sections {

const QList<SectionID>& allCases()
{
    static const QList<SectionID> cases{SectionID::Assistant, SectionID::Teams, SectionID::Work};
    return cases;
}

QString rawValue(SectionID section)
{
    switch (section) {
    case SectionID::Assistant: return QStringLiteral("助手");
    case SectionID::Teams: return QStringLiteral("我的团队");
    case SectionID::Work: return QStringLiteral("工作台");
    }
    return {};
}

QString symbol(SectionID section)
{
    switch (section) {
    case SectionID::Assistant: return QStringLiteral("bubble.left.and.text.bubble.right");
    case SectionID::Teams: return QStringLiteral("person.2");
    case SectionID::Work: return QStringLiteral("briefcase");
    }
    return {};
}

std::optional<SectionID> fromRawValue(const QString& title)
{
    // The comparison is exact: "工作台" gives Work, while the same title with a trailing space gives
    // none.
    for (SectionID section : allCases()) {
        if (rawValue(section) == title)
            return section;
    }
    return std::nullopt;
}

} // namespace Nembra::Sections
