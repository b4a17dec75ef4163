#pragma once

#include <QByteArray>
#include <QString>

namespace NBCore {

// A multipart form body of exactly one file part named "file", as the dashboard's HTML form upload
// takes it. The name goes unescaped into a quoted header parameter: callers pass names without '"',
// CR or LF.
QByteArray multipartFile(const QByteArray& boundary, const QString& name, const QString& mime, const QByteArray& data);

} // namespace NBCore
