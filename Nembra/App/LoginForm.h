#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace NBCore {
struct LocalTrustPrompt;
}

namespace Nembra {

class Workspace;

// The sign-in page: one address (remembered as the "matrixAddress" preference) for the homeserver and
// the controller, the account and the password, the sizes of its compact and wide forms, and the
// question whether to trust a local deployment's root certificate.
class LoginForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool httpNoteShown READ httpNoteShown NOTIFY addressChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY stateChanged)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY stateChanged)
    Q_PROPERTY(QSizeF pageSize READ pageSize WRITE setPageSize NOTIFY pageChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY pageChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY pageChanged)
    Q_PROPERTY(int sidePadding READ sidePadding NOTIFY pageChanged)
    Q_PROPERTY(int brandPadding READ brandPadding NOTIFY pageChanged)
    Q_PROPERTY(int rowSpacing READ rowSpacing NOTIFY pageChanged)
    Q_PROPERTY(int rowWidth READ rowWidth NOTIFY pageChanged)
    Q_PROPERTY(int bottomPadding READ bottomPadding NOTIFY pageChanged)
    Q_PROPERTY(int headlineSize READ headlineSize NOTIFY pageChanged)
    Q_PROPERTY(int taglineSize READ taglineSize NOTIFY pageChanged)
    Q_PROPERTY(int blockSpacing READ blockSpacing NOTIFY pageChanged)
    Q_PROPERTY(bool trustShown READ trustShown NOTIFY trustChanged)
    Q_PROPERTY(QString trustTitle READ trustTitle NOTIFY trustChanged)
    Q_PROPERTY(QString trustMessage READ trustMessage NOTIFY trustChanged)
    Q_PROPERTY(QString trustFingerprint READ trustFingerprint NOTIFY trustChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    static constexpr const char* addressKey = "matrixAddress";
    static QString defaultAddress() { return QStringLiteral("http://127.0.0.1:18080"); }

    explicit LoginForm(Workspace* workspace, QObject* parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString& address);
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool httpNoteShown() const;
    bool canSubmit() const;
    QString submitLabel() const;
    bool canCancel() const;

    QSizeF pageSize() const { return m_page; }
    void setPageSize(QSizeF size);
    bool compact() const { return m_page.height() < 640; }
    bool wide() const { return m_page.width() >= 1000; }
    int sidePadding() const { return wide() ? 52 : 28; }
    int brandPadding() const { return compact() ? 10 : 20; }
    int rowSpacing() const { return wide() ? 48 : 24; }
    int rowWidth() const { return wide() ? 920 : 704; }
    int bottomPadding() const { return compact() ? 14 : 28; }
    int headlineSize() const { return wide() ? 44 : 32; }
    int taglineSize() const { return wide() ? 20 : 16; }
    int blockSpacing() const { return compact() ? 10 : 14; }

    bool trustShown() const { return m_trust.has_value(); }
    QString trustTitle() const;
    QString trustMessage() const;
    QString trustFingerprint() const;
    // The fixed texts of the page.
    static QVariantMap texts();

    // Starts the sign-in with the fields as typed; empties the password when it ends.
    Q_INVOKABLE void submit();
    // Gives up the sign-in that runs, so that a server that never answers holds nobody.
    Q_INVOKABLE void cancel();
    // The trust sheet's answer: true only for "信任并登录".
    Q_INVOKABLE void answerTrust(bool trusted);

signals:
    void addressChanged();
    void nameChanged();
    void passwordChanged();
    void stateChanged();
    void pageChanged();
    void trustChanged();
    void trustAnswered(bool trusted);

private:
    QCoro::Task<> signIn();
    QCoro::Task<bool> confirmTrust(NBCore::LocalTrustPrompt prompt);

    struct Question {
        QString address;
        QString fingerprint;
        bool changed;
    };

    QPointer<Workspace> m_workspace;
    QString m_address;
    QString m_name;
    QString m_password;
    QSizeF m_page;
    std::optional<Question> m_trust;
};

} // namespace Nembra
