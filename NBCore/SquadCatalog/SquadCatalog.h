#pragma once

#include <QString>

// Whole-text pattern tests shared by the squad catalogue and the secure-input checks.
namespace NBCore::SquadCatalog {

// True when the regular expression matches all of the value: start and very end of input (a trailing
// line feed does not match), every alternative anchored, case-sensitive.
bool matches(const QString& value, const QString& pattern);

// 1 to 10 characters: a lower-case letter, then lower-case letters, digits or "-", not ending in "-".
bool teamName(const QString& value);
// 1 to 128 ASCII letters, digits and "._:/-", starting with a letter or digit.
bool modelName(const QString& value);

} // namespace NBCore::SquadCatalog
