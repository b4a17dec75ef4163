#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QByteArray>
#include <QString>

namespace NBTest {

// Path of a file under ../shared/fixtures (outside test data).
QString sharedFixturePath(const QString& relative);
// Path of a file under tests/data (our own test data).
QString testDataPath(const QString& relative);
// Reads a whole file; fails the current test when it cannot be read.
QByteArray readFile(const QString& path);
// Parses JSON written in a test; fails the current test on malformed text.
NBCore::JSONValue json(const char* text);
NBCore::JSONObject jsonObject(const char* text);

} // namespace NBTest
