#pragma once

#include <QObject>
#include <QString>

namespace Nembra {

// The window's line about a download that ended after its sheet had closed: where the file landed,
// or why it did not.
class DownloadNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)

public:
    using QObject::QObject;

    const QString& text() const { return m_text; }
    bool failed() const { return m_failed; }
    void announce(const QString& text, bool failed);
    Q_INVOKABLE void dismiss() { announce(QString(), false); }

signals:
    void changed();

private:
    QString m_text;
    bool m_failed = false;
};

} // namespace Nembra
