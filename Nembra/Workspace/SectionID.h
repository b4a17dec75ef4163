#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Nembra {

// The three top-level sections, in the order of the menu and the sidebar.
enum class SectionID { Assistant, Teams, Work };

namespace Sections {

const QList<SectionID>& allCases();
// The section's title.
QString rawValue(SectionID section);
// The name of the tab's symbol.
QString symbol(SectionID section);
// The section with exactly this title.
std::optional<SectionID> fromRawValue(const QString& title);

} // namespace Sections

inline size_t qHash(SectionID section, size_t seed = 0)
{
    return ::qHash(int(section), seed);
}

} // namespace Nembra
