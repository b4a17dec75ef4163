#pragma once

#include "Nembra/Voice/AudioInput.h"

#include <QThread>

namespace Nembra {

class CaptureWorker;

// The default microphone through Qt Multimedia: 32-bit float in its own rate and channels, read in push
// mode on a capture thread of its own and handed to the tap in buffers of 2048 frames.
class QtAudioInput : public AudioInput {
    Q_OBJECT
public:
    static constexpr const char* cannotOpen = "无法打开麦克风，请检查音频设备后重试。";

    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    AudioFormat format() const override;
    std::optional<QString> start(const AudioFormat& format, Tap tap) override;
    void stop() override;

private:
    QThread m_thread;
    CaptureWorker* m_worker;
};

} // namespace Nembra
