#pragma once

#include "Nembra/VoiceControls/VoiceDictation.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

namespace Nembra {

struct VoiceSettingsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::VoiceSettings)
    QML_NAMED_ELEMENT(VoiceSettings)
    QML_UNCREATABLE("Made by the composer's dictation")
};

struct SpeechSignInForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::SpeechSignIn)
    QML_NAMED_ELEMENT(SpeechSignIn)
    QML_UNCREATABLE("Made by the voice settings")
};

struct VoiceDictationForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::VoiceDictation)
    QML_NAMED_ELEMENT(VoiceDictation)
    QML_UNCREATABLE("Made by Dictation")
};

// The dictation of one room's composer, made in QML from the workspace and the room id: the default
// microphone, the workspace's clock, and a new dictation whenever the room changes.
class Dictation : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject* workspace READ workspace WRITE setWorkspace NOTIFY modelChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY modelChanged)
    Q_PROPERTY(Nembra::VoiceDictation* model READ model NOTIFY modelChanged)

public:
    using InputMaker = std::function<std::shared_ptr<AudioInput>()>;
    // The microphone of every dictation made from now on; the window tests play files through theirs.
    static void useInput(InputMaker maker);

    using QObject::QObject;
    QObject* workspace() const { return m_workspace; }
    void setWorkspace(QObject* workspace);
    const QString& roomId() const { return m_room; }
    void setRoomId(const QString& room);
    VoiceDictation* model() const { return m_model.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void modelChanged();

private:
    void rebuild();

    QObject* m_workspace = nullptr;
    QString m_room;
    bool m_complete = false;
    std::unique_ptr<VoiceDictation> m_model;
};

} // namespace Nembra
