// The rich text of a room's messages: 1,000 mixed messages (mentions, inline Markdown, lists, one 20 KB
// fence) built in all, a second pass over unchanged messages, and the mention scan of a 20 KB text.
#include "Nembra/ChatMemberText/ChatMemberText.h"

#include <benchmark/benchmark.h>

namespace {

// Times the building of rich text and the search for mentions, over generated messages and this
// small member list. The first two benchmarks pass the same texts through
// ChatMemberText::cached(), one with a changed member list each round and the other with
// everything unchanged. The key made from the members goes with each call, so it has to be made
// from the same list that is passed beside it. Carol has an empty name, and the texts mention her
// by her full ID.
const QHash<QString, QString> members{
    {"@alpha:hs.test", "Alpha"}, {"@bob:hs.test", "鲍勃"}, {"@carol:hs.test", ""}, {"@dave:hs.test", "Dave"}};

QStringList messages()
{
    QStringList texts;
    for (int i = 0; i < 1000; ++i) {
        switch (i % 4) {
        // Both places marked %1 take the same number, as arg() replaces every occurrence of the
        // lowest marker.
        case 0: texts.append(QStringLiteral("@alpha 请看 **第 %1 项**，`code` 和 [链接](https://example.org/%1)。").arg(i)); break;
        case 1: texts.append(QStringLiteral("## 进度 %1\n- 完成 *设计* @鲍勃\n- 待定 ~~旧方案~~\n1. 下一步").arg(i)); break;
        case 2: texts.append(QStringLiteral("普通的一句话，没有格式，第 %1 条。").arg(i)); break;
        default: texts.append(QStringLiteral("@carol:hs.test 和 @Dave 一起处理 _%1_ 号问题").arg(i)); break;
        }
    }
    // Replaces one message of the first kind, as 500 % 4 is 0, with a fence of 640 code lines.
    texts[500] = QStringLiteral("```\n") + QStringLiteral("let x = 1; // 注释\n").repeated(20 * 1024 / 32) + QStringLiteral("```");
    return texts;
}

void BM_RichTextOfAThousandMessages(benchmark::State& state)
{
    const QStringList texts = messages();
    const NBCore::JSONObject content;
    int round = 0;
    for (auto _ : state) {
        // A new member list each round, so that nothing comes from the cache.
        QHash<QString, QString> roundMembers = members;
        roundMembers.insert(QStringLiteral("@round:hs.test"), QString::number(++round));
        // Made once a round and not once a message, so its cost is spread over 1,000 messages.
        const size_t roundKey = Nembra::ChatMemberText::membersKey(roundMembers);
        for (qsizetype i = 0; i < texts.size(); ++i)
            benchmark::DoNotOptimize(Nembra::ChatMemberText::cached(QString::number(i), texts[i], content, {},
                                                                    roundMembers, roundKey));
    }
}
BENCHMARK(BM_RichTextOfAThousandMessages)->Unit(benchmark::kMillisecond);

void BM_RerenderOfUnchangedMessages(benchmark::State& state)
{
    const QStringList texts = messages();
    const NBCore::JSONObject content;
    const size_t key = Nembra::ChatMemberText::membersKey(members);
    for (qsizetype i = 0; i < texts.size(); ++i)
        Nembra::ChatMemberText::cached(QString::number(i), texts[i], content, {}, members, key);
    // Read after the untimed pass that fills the cache. The counter below is the total over all
    // iterations, so 0 means that no message was built again.
    const int before = Nembra::ChatMemberText::renders();
    for (auto _ : state)
        for (qsizetype i = 0; i < texts.size(); ++i)
            benchmark::DoNotOptimize(Nembra::ChatMemberText::cached(QString::number(i), texts[i], content, {}, members, key));
    state.counters["renders"] = double(Nembra::ChatMemberText::renders() - before);
}
BENCHMARK(BM_RerenderOfUnchangedMessages)->Unit(benchmark::kMillisecond);

void BM_MentionScanOf20KB(benchmark::State& state)
{
    const QString text = QStringLiteral("提醒 @alpha 看一下 email@example.org 和 @bob:hs.test 的结论。").repeated(20 * 1024 / 96);
    // Made once outside the loop, so only the scan is timed. The text also has an @ in the middle
    // of a word, which the scan has to deal with.
    const Nembra::MessageMentions mentions(members, {QStringLiteral("@dave:hs.test")});
    for (auto _ : state)
        benchmark::DoNotOptimize(mentions.missing(text));
}
BENCHMARK(BM_MentionScanOf20KB)->Unit(benchmark::kMillisecond);

} // namespace
