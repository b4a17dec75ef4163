#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace Nembra {

// The world of one page from a message, which any member of the room chose: an off-the-record profile
// of its own, so that nothing of one page reaches another; only http and https load, a frame goes only
// where a link of the panel may. The page refuses its downloads.
class PreviewProfile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)

public:
    explicit PreviewProfile(QObject* parent = nullptr);
    QQuickWebEngineProfile* profile() const { return m_profile; }

private:
    QQuickWebEngineProfile* m_profile;
};

} // namespace Nembra
