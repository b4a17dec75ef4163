/*
 * Assembles the whole body in memory. The boundary must not occur in the data, or the receiver
 * would end the part too early.
 */
#include "NBCore/APIClient/Multipart.h"

namespace NBCore {

QByteArray multipartFile(const QByteArray& boundary, const QString& name, const QString& mime, const QByteArray& data)
{
    QByteArray body;
    body.reserve(data.size() + 256);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"\r\n";
    body += "Content-Type: " + mime.toUtf8() + "\r\n";
    body += "\r\n";
    body += data;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

} // namespace NBCore
