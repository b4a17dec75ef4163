#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace Nembra {

// The one keychain item of the application, reduced to the three operations the account vault needs.
// Behind an interface so that tests run against memory and the application against the system keychain.
class KeychainStore {
public:
    // Status of an operation: 0 is success, notFound means there is no item; any other value is a failure,
    // which the vault names for the user. The values are those of the macOS keychain.
    static constexpr int success = 0;
    static constexpr int notFound = -25300;
    // The user dismissed the keychain's unlock prompt.
    static constexpr int cancelled = -128;
    // The keychain refused access for another reason.
    static constexpr int denied = -25293;
    // The keychain stays locked and no prompt could unlock it.
    static constexpr int locked = -25308;
    // No keychain service runs, nor can one be started.
    static constexpr int noService = -25291;

    struct Reading {
        int status = success;
        QByteArray data;
    };

    virtual ~KeychainStore() = default;

    virtual QCoro::Task<Reading> read() = 0;
    virtual QCoro::Task<int> write(QByteArray data) = 0;
    virtual QCoro::Task<int> remove() = 0;
};

// The item in the system keychain (the Secret Service on Linux) through QtKeychain. Nothing is ever
// written in plain text: without a keychain service every operation fails with its status.
class SystemKeychain final : public KeychainStore {
public:
    SystemKeychain(QString service, QString account);

    QCoro::Task<Reading> read() override;
    QCoro::Task<int> write(QByteArray data) override;
    QCoro::Task<int> remove() override;

private:
    QString m_service;
    QString m_account;
};

} // namespace Nembra
