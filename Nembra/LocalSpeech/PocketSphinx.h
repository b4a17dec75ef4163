#pragma once

#include "Nembra/LocalSpeech/LocalSpeech.h"

#include <QString>

#include <memory>

struct cmd_ln_s;
struct ps_decoder_s;

namespace Nembra {

// The English recogniser that Debian ships: one utterance per dictation, its hypothesis while speech
// goes on and the final text at the end.
class PocketSphinx : public LocalSpeechEngine {
public:
    struct Model {
        QString acoustic;
        QString language;
        QString dictionary;
        // A JSGF grammar that replaces the language model; none in the product.
        QString grammar;
        static Model installedEnglish();
    };

    // None when the model files are missing or refused.
    static std::unique_ptr<PocketSphinx> make(const Model& model);
    ~PocketSphinx() override;

    QList<Result> process(std::span<const qint16> samples) override;
    QList<Result> finish() override;

private:
    PocketSphinx(cmd_ln_s* config, ps_decoder_s* decoder) : m_config(config), m_decoder(decoder) {}
    QString hypothesis() const;

    cmd_ln_s* m_config;
    ps_decoder_s* m_decoder;
    QString m_shown;
};

} // namespace Nembra
