#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace NBCore {

// Base of every error the client throws: it carries the text the user reads, in Simplified Chinese.
class NBError : public std::exception {
public:
    explicit NBError(QString description)
        : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}

    const QString& errorDescription() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// A value from a server, a file or the keychain that does not have the shape its decoder requires.
class DecodeError : public NBError {
public:
    explicit DecodeError(QString detail)
        : NBError(QStringLiteral("数据格式无法识别：%1").arg(detail)), m_detail(std::move(detail)) {}

    const QString& detail() const noexcept { return m_detail; }

private:
    QString m_detail;
};

} // namespace NBCore
