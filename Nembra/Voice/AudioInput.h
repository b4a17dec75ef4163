#pragma once

#include "Nembra/Dashboard/DashboardSpeech.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace Nembra {

// The microphone as the recorder sees it. The real one captures through Qt Multimedia in the view
// layer; tests play files through one of their own.
class AudioInput : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype bufferFrames = 2048;
    // Called on the capture thread with interleaved float frames, at most bufferFrames at a time.
    using Tap = std::function<void(std::span<const float>)>;

    using QObject::QObject;

    // The microphone of every composer made from now on: the shell hands in the real capture, tests
    // their own. Until one is given, there is no microphone.
    using Maker = std::function<std::shared_ptr<AudioInput>()>;
    static void useMaker(Maker maker);
    static std::shared_ptr<AudioInput> make();

    // The default input's format at this moment; not usable when there is none.
    virtual AudioFormat format() const = 0;
    // Starts capturing in `format`; the sentence for the user when the capture cannot start.
    virtual std::optional<QString> start(const AudioFormat& format, Tap tap) = 0;
    // Stops capturing: once it returns, the tap runs no more.
    virtual void stop() = 0;

signals:
    // The capture stopped on its own with an error.
    void interrupted();
};

} // namespace Nembra
