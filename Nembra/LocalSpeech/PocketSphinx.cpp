/*
 * Drives a PocketSphinx decoder as a speech engine. make checks the model files, builds the
 * configuration and starts the single utterance, so a constructed object is ready for audio.
 * process feeds that utterance and finish ends it; nothing starts another, so finish comes last.
 */
#include "Nembra/LocalSpeech/PocketSphinx.h"

#include <QFileInfo>

#include <pocketsphinx.h>

namespace Nembra {

PocketSphinx::Model PocketSphinx::Model::installedEnglish()
{
    const QString root = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");
    return {root + QStringLiteral("en-us"), root + QStringLiteral("en-us.lm.bin"), root + QStringLiteral("cmudict-en-us.dict"), {}};
}

std::unique_ptr<PocketSphinx> PocketSphinx::make(const Model& model)
{
    // A grammar takes the language model's place both in the file check and in the option passed
    // below, -jsgf instead of -lm.
    const QString languageModel = model.grammar.isEmpty() ? model.language : model.grammar;
    // The acoustic model is a folder, so its mdef file is checked in its stead.
    for (const QString& file : {model.acoustic + QStringLiteral("/mdef"), languageModel, model.dictionary})
        if (!QFileInfo(file).isFile())
            return nullptr;
    const QByteArray acoustic = QFile::encodeName(model.acoustic), dictionary = QFile::encodeName(model.dictionary),
                     language = QFile::encodeName(languageModel);
    // The recogniser writes its progress to a log; nobody reads it.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-dict", dictionary.constData(),
                                   model.grammar.isEmpty() ? "-lm" : "-jsgf", language.constData(), "-logfn", "/dev/null",
                                   nullptr);
    if (!config)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    if (!decoder || ps_start_utt(decoder) < 0) {
        if (decoder)
            ps_free(decoder);
        cmd_ln_free_r(config);
        return nullptr;
    }
    return std::unique_ptr<PocketSphinx>(new PocketSphinx(config, decoder));
}

PocketSphinx::~PocketSphinx()
{
    // The decoder keeps its own reference to the configuration, so the one from cmd_ln_init is
    // released separately.
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

QString PocketSphinx::hypothesis() const
{
    int32 score = 0;
    const char* text = ps_get_hyp(m_decoder, &score);
    return text ? QString::fromUtf8(text) : QString();
}

QList<LocalSpeechEngine::Result> PocketSphinx::process(std::span<const qint16> samples)
{
    // The two FALSE flags ask for the search to run now and say that these samples are not the
    // whole utterance.
    if (ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) < 0)
        return {};
    const QString text = hypothesis();
    // Only a changed hypothesis is reported: "one", "one", "one two" gives two results.
    if (text.isEmpty() || text == m_shown)
        return {};
    m_shown = text;
    return {{text, false}};
}

QList<LocalSpeechEngine::Result> PocketSphinx::finish()
{
    ps_end_utt(m_decoder);
    return {{hypothesis(), true}};
}

} // namespace Nembra
