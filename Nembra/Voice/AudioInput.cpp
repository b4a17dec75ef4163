#include "Nembra/Voice/AudioInput.h"

namespace Nembra {

namespace {

// A computer without a capture: every recording fails at once with "no microphone".
class NoAudioInput final : public AudioInput {
public:
    AudioFormat format() const override { return {}; }
    std::optional<QString> start(const AudioFormat&, Tap) override { return QString(); }
    void stop() override {}
};

AudioInput::Maker& maker()
{
    static AudioInput::Maker made = [] { return std::make_shared<NoAudioInput>(); };
    return made;
}

} // namespace

void AudioInput::useMaker(Maker made)
{
    maker() = std::move(made);
}

std::shared_ptr<AudioInput> AudioInput::make()
{
    return maker()();
}

} // namespace Nembra
