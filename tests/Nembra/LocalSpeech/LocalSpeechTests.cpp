/*
 * Drives the speech transcriber through its signals, first with a scripted engine and then with
 * the installed PocketSphinx model. A typical run builds a LocalSpeech, attaches a Heard before
 * start(), pushes samples with feed(), closes the input with finish() and waits until a final text
 * or a failure has come. Gates hold the scripted engine on a buffer, so that the number of waiting
 * buffers is known exactly. The model tests play synthetic speech through the same path, or hand
 * broken files to the engine's factory.
 */
#include "Nembra/LocalSpeech/LocalSpeech.h"
#include "Nembra/LocalSpeech/PocketSphinx.h"
#include "tests/Support/FakeAudioInput.h"
#include "tests/Support/ScriptedSpeech.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Nembra;
using namespace std::chrono_literals;
using Result = LocalSpeechEngine::Result;

namespace {

const AudioFormat microphone{48000, 1, "mic"};

using NBTest::waitUntil;

// What one transcriber said: its progress, and its final text or failure.
struct Heard {
    QStringList progress;
    // Stays unset until finished arrives, so an empty result can be told from no result at all.
    std::optional<QString> final;
    std::optional<LocalSpeech::Failure> failure;

    // The lambdas hold this, so the object must stay where it was built for as long as the speech
    // can emit. The speech is also the context object: the lambdas run in its thread, and the
    // connections end with it.
    explicit Heard(LocalSpeech& speech)
    {
        QObject::connect(&speech, &LocalSpeech::progressed, &speech, [this](const QString& text) { progress.append(text); });
        QObject::connect(&speech, &LocalSpeech::finished, &speech, [this](const QString& text) { final = text; });
        QObject::connect(&speech, &LocalSpeech::failed, &speech, [this](LocalSpeech::Failure why) { failure = why; });
    }
    bool ended() const { return final || failure; }
};

// Cuts the samples into buffers of 2048, the last one shorter: 5000 samples go in as 2048, 2048
// and 904. An empty vector appends nothing.
void feed(LocalSpeech& speech, const std::vector<float>& samples)
{
    for (size_t at = 0; at < samples.size(); at += 2048)
        speech.append(std::span<const float>(samples).subspan(at, std::min<size_t>(2048, samples.size() - at)));
}

} // namespace

TEST(LocalSpeech, FinalsAreJoinedAndTheVolatileTextFollowsThem)
{
    NBTest::ensureCoreApplication();
    auto engine = std::make_unique<NBTest::ScriptedEngine>();
    // One entry per buffer, and true marks a text as final. The finals A' and B' cause no progress
    // of their own; they show up as the prefix of the next volatile text, so five entries give
    // three progress texts.
    engine->perBuffer = {{{QStringLiteral("A"), false}}, {{QStringLiteral("A'"), true}}, {{QStringLiteral("B"), false}},
                         {{QStringLiteral("B'"), true}}, {{QStringLiteral("C"), false}}};
    std::unique_ptr<LocalSpeech> speech = NBTest::scriptedSpeech(microphone, std::move(engine));
    Heard heard(*speech);
    speech->start();
    // Exactly five buffers after the split in feed(), one for each scripted entry.
    feed(*speech, std::vector<float>(2048 * 5, 0.1f));
    speech->finish();
    ASSERT_TRUE(waitUntil([&] { return heard.ended(); }));
    // A volatile text after the last final shows, but is not part of the result.
    EXPECT_EQ(heard.progress, (QStringList{"A", "A'B", "A'B'C"}));
    EXPECT_EQ(heard.final, QStringLiteral("A'B'"));
}

TEST(LocalSpeech, EndsWithoutAudioOrWithFailures)
{
    NBTest::ensureCoreApplication();
    {
        std::unique_ptr<LocalSpeech> speech = NBTest::scriptedSpeech(microphone, std::make_unique<NBTest::ScriptedEngine>());
        Heard heard(*speech);
        speech->start();
        speech->finish();
        ASSERT_TRUE(waitUntil([&] { return heard.ended(); }));
        // An unset optional would not equal QString(), so this also shows that finished was
        // emitted and not failed.
        EXPECT_EQ(heard.final, QString());
    }
    {
        std::unique_ptr<LocalSpeech> speech = NBTest::scriptedSpeech(microphone, std::make_unique<NBTest::ScriptedEngine>());
        Heard heard(*speech);
        speech->start();
        // The empty buffer is what fails. The audio after it is ordinary and finish() is not
        // called, so the failure has to end the run by itself.
        speech->append({});
        feed(*speech, std::vector<float>(4096, 0.1f));
        ASSERT_TRUE(waitUntil([&] { return heard.ended(); }));
        EXPECT_EQ(heard.failure, LocalSpeech::Failure::Conversion);
    }
}

TEST(LocalSpeech, StalledEngineFailsWithBacklog)
{
    NBTest::ensureCoreApplication();
    // Shared, because the engine moves into the speech while the test still has to watch and open
    // the gate.
    auto gate = std::make_shared<NBTest::Gate>();
    auto engine = std::make_unique<NBTest::ScriptedEngine>();
    engine->gate = gate;
    std::unique_ptr<LocalSpeech> speech = NBTest::scriptedSpeech(microphone, std::move(engine));
    Heard heard(*speech);
    speech->start();
    // The worker takes the first buffer and stalls on it; 128 more wait.
    const std::vector<float> buffer(2048, 0.1f);
    speech->append(buffer);
    // Until the worker holds the first buffer, that one would count as waiting too and the limit
    // would be off by one.
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    for (int i = 0; i < 128; ++i)
        speech->append(buffer);
    gate->open();
    // This wait is meant to run out, since finish() is not called. It only gives a failure time to
    // show itself, so its result is not checked.
    waitUntil([&] { return heard.ended(); }, 300ms);
    EXPECT_FALSE(heard.failure);

    auto stalled = std::make_shared<NBTest::Gate>();
    engine = std::make_unique<NBTest::ScriptedEngine>();
    engine->gate = stalled;
    // The assignment destroys the first speech and with it the connections to heard, which stays
    // in scope but hears nothing more.
    speech = NBTest::scriptedSpeech(microphone, std::move(engine));
    Heard second(*speech);
    speech->start();
    speech->append(buffer);
    ASSERT_TRUE(waitUntil([&] { return stalled->waiting() == 1; }));
    // One more than above: 128 waiting buffers are accepted, the 129th is too many.
    for (int i = 0; i < 129; ++i)
        speech->append(buffer);
    stalled->open();
    ASSERT_TRUE(waitUntil([&] { return second.ended(); }));
    EXPECT_EQ(second.failure, LocalSpeech::Failure::Backlog);
}

TEST(LocalSpeech, OnlyEnglishOnThisComputer)
{
    EXPECT_TRUE(LocalSpeech::make(microphone, SpeechLanguage::En));
    EXPECT_FALSE(LocalSpeech::make(microphone, SpeechLanguage::Zh));
    // Auto is refused as well; it does not fall back to English.
    EXPECT_FALSE(LocalSpeech::make(microphone, SpeechLanguage::Auto));
    // The language is right here, so the refusal comes from the format with its 0.
    EXPECT_FALSE(LocalSpeech::make({48000, 0, "none"}, SpeechLanguage::En));
}

TEST(PocketSphinx, BrokenModelsGiveNoEngine)
{
    QTemporaryDir dir;
    // Starts from the working model and spoils one path, so nothing else can be the reason for the
    // refusal.
    PocketSphinx::Model missing = PocketSphinx::Model::installedEnglish();
    missing.acoustic = dir.filePath(QStringLiteral("nothing"));
    EXPECT_FALSE(PocketSphinx::make(missing));

    // A truncated dictionary and a language model that is not one.
    PocketSphinx::Model truncated = PocketSphinx::Model::installedEnglish();
    QFile dictionary(dir.filePath(QStringLiteral("cut.dict"))), language(dir.filePath(QStringLiteral("cut.lm.bin")));
    ASSERT_TRUE(dictionary.open(QIODevice::WriteOnly) && language.open(QIODevice::WriteOnly));
    dictionary.write("hello HH AH L\n");
    language.write("not a model");
    // Closing writes out what QFile still buffers; the engine opens these files by name and must
    // find the bytes there.
    dictionary.close();
    language.close();
    truncated.dictionary = dictionary.fileName();
    truncated.language = language.fileName();
    EXPECT_FALSE(PocketSphinx::make(truncated));
}

TEST(PocketSphinx, RecognisesASpokenPhraseWithAGrammar)
{
    NBTest::ensureCoreApplication();
    QTemporaryDir dir;
    QFile grammar(dir.filePath(QStringLiteral("commands.gram")));
    ASSERT_TRUE(grammar.open(QIODevice::WriteOnly));
    // The grammar allows three phrases and no others, which is why the final text can be compared
    // exactly, unlike in the dictation test.
    grammar.write("#JSGF V1.0;\ngrammar commands;\npublic <command> = open the door | close the window | turn on the light;\n");
    grammar.close();
    PocketSphinx::Model model = PocketSphinx::Model::installedEnglish();
    model.grammar = grammar.fileName();
    std::unique_ptr<PocketSphinx> engine = PocketSphinx::make(model);
    ASSERT_TRUE(engine);
    // LocalSpeech::make takes a language and no model, so an engine with its own grammar goes in
    // through the constructor together with a resampler.
    LocalSpeech speech(SpeechResampler::make(microphone), std::move(engine));
    Heard heard(speech);
    speech.start();
    feed(speech, NBTest::spoken(QStringLiteral("close the window")));
    speech.finish();
    ASSERT_TRUE(waitUntil([&] { return heard.ended(); }));
    EXPECT_FALSE(heard.progress.isEmpty());
    EXPECT_EQ(heard.final, QStringLiteral("close the window"));
}

TEST(PocketSphinx, DictatesEnglishWithItsLanguageModel)
{
    NBTest::ensureCoreApplication();
    std::unique_ptr<LocalSpeech> speech = LocalSpeech::make(microphone, SpeechLanguage::En);
    ASSERT_TRUE(speech);
    Heard heard(*speech);
    speech->start();
    feed(*speech, NBTest::spoken(QStringLiteral("hello world, this is a test")));
    speech->finish();
    ASSERT_TRUE(waitUntil([&] { return heard.ended(); }));
    // Free dictation is weak: some words, with partial texts on the way.
    EXPECT_FALSE(heard.progress.isEmpty());
    // Has to stop the test when unset, because the next line dereferences it.
    ASSERT_TRUE(heard.final);
    EXPECT_FALSE(heard.final->trimmed().isEmpty());
}
