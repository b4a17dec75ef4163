// Agent runs of a feed: their messages grouped under run keys, their tool steps filed under the message
// whose bubble shows them, and one answer bubble per run that streamed previews.
#include "Nembra/Feed/FeedBuilder.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/ParallelWork.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace NBCore;

namespace Nembra {

namespace {

// Puts the blocks in front of the target's, so steps taken over from an earlier message come
// before the steps the target already had. The list is taken by value, so a caller can move its
// own in.
void prepend(QList<JSONObject>& target, QList<JSONObject> blocks)
{
    blocks.append(target);
    target = std::move(blocks);
}

// Files under each message's id the value that `valueAt` gives for its position, where it gives one.
template <typename Value, typename ValueAt>
void fileByID(QHash<QString, Value>& table, const QList<ChatMessage>& messages, ValueAt valueAt)
{
    // The table is sized once for the values it will receive, which is why `valueAt` is called
    // twice for a position. It must give the same answer both times and have no side effects.
    qsizetype count = 0;
    for (qsizetype position = 0; position < messages.size(); ++position)
        count += valueAt(position).has_value();
    table.reserve(table.size() + count);
    for (qsizetype position = 0; position < messages.size(); ++position) {
        if (const std::optional<Value> value = valueAt(position))
            table.insert(messages.at(position).id(), *value);
    }
}

} // namespace

// Prepares the per-position tables, then walks the messages in timeline order, so each run in
// `m_runs` lists its positions in ascending order. The later steps rely on this when they speak of
// the first or last message of a run.
void FeedBuilder::groupRuns()
{
    m_filed.assign(m_feed.messages.size(), {});
    // -1 stands for a message without an owner. Such a message keeps a bubble of its own unless it
    // is hidden later.
    m_ownerOf.assign(std::size_t(m_feed.messages.size()), -1);
    m_hasSteps.assign(m_feed.messages.size(), false);
    m_steps.assign(std::size_t(m_feed.messages.size()), {});
    // The run key of every agent's message is read side by side; the runs are then grouped in order.
    std::vector<std::optional<HashedKey>> keys(std::size_t(m_feed.messages.size()));
    // Each range writes only the key slots of its own positions, so the ranges need no lock. The
    // shared run index and anchors are left to the loop after it, where order matters.
    forEachRange(m_feed.messages.size(), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (qsizetype position = begin; position < end; ++position) {
            const ChatMessage& m = message(position);
            // A message whose sender is not an agent gets no key. The loop below skips it, so it
            // joins no run and files no steps.
            if (!m_agents.contains(m.sender()))
                continue;
            const FeedFacts::Message& f = facts(position);
            keys[std::size_t(position)].emplace(RunKey{m.sender(), f.runKey(), f.thread(), f.supplement()});
        }
    });
    for (qsizetype position = 0; position < m_feed.messages.size(); ++position) {
        if (!keys[std::size_t(position)])
            continue;
        HashedKey& key = *keys[std::size_t(position)];
        const ChatMessage& m = message(position);
        const FeedFacts::Message& f = facts(position);

        // Runs of this runtime post their progress in the thread of a progress notice: such messages
        // join the notice's run.
        if (key.key.run.startsWith(u"qwenpaw:")) {
            // A progress notice is an unthreaded text message that names its own run. Once edited,
            // it still counts only while it shows finished, non-empty text.
            const FeedFacts::Built& built = *m_built[position];
            const std::optional<QString>& thread = key.key.thread;
            const bool notice = !thread && !f.media && !f.approval && m_places[position]->facts->progressNoticeRun() == key.key.run
                && f.textBlocksOnly && (!built.edit || (f.textMessage && !f.streaming && !m.body().isEmpty()));
            if (notice) {
                // A later notice with the same key replaces the earlier one, so progress that
                // follows is filed under the newest notice.
                m_noticeAnchors.insert(key, position);
            } else if (f.processOnly && f.progressOnly) {
                // The notice was stored under a key without a thread, so the lookup drops the
                // thread too. The message joins if it has no thread or if its thread is the
                // notice's own id; a thread started on another message keeps its separate run.
                HashedKey unthreaded(RunKey{key.key.sender, key.key.run, std::nullopt, key.key.supplement});
                const auto anchor = m_noticeAnchors.constFind(unthreaded);
                if (anchor != m_noticeAnchors.cend() && (!thread || *thread == message(*anchor).id())) {
                    // Making the notice the process anchor lets `fileSteps` give it the steps of
                    // this message. `key` refers to the stored slot, so the run lookup and
                    // `fileSteps` below both see the unthreaded key.
                    m_processAnchors.insert(unthreaded, *anchor);
                    key = std::move(unthreaded);
                }
            }
        }

        // A message with an empty run key belongs to no run, but its steps are still filed below,
        // under itself.
        if (!key.key.run.isEmpty()) {
            auto run = m_runIndex.constFind(key);
            if (run == m_runIndex.cend()) {
                // The size before `emplace_back` is the index the new run is about to get, so the
                // two lines must stay together in this order.
                run = m_runIndex.insert(key, qsizetype(m_runs.size()));
                m_runs.emplace_back();
            }
            m_runs[std::size_t(*run)].append(position);
        }
        fileSteps(position, key);
    }
    // Folding waits until every message has been filed, because a later message can still add
    // steps to an earlier owner.
    fileProcesses();
}

void FeedBuilder::fileSteps(qsizetype position, const HashedKey& key)
{
    const FeedFacts::Message& f = facts(position);
    // A message without steps returns before the anchor lookup, so it can never become the owner
    // of the steps of others here.
    if (f.steps().isEmpty())
        return;

    qsizetype owner = position;
    if (!f.runKey().isEmpty() && f.processOnly) {
        // The first process-only message of a run with steps owns the steps of the later ones.
        if (const auto anchor = m_processAnchors.constFind(key); anchor != m_processAnchors.cend()) {
            owner = *anchor;
            own(position, owner);
        } else {
            m_processAnchors.insert(key, position);
        }
    }

    // With process-only messages holding steps at positions 3, 5 and 8 of one run and no notice, 3
    // becomes the anchor, `m_filed[3]` ends as 3, 5, 8, and both 5 and 8 are owned by 3.
    m_filed[owner].append(position);
}

// Turns the filed positions into step lists in four passes: collect the inputs, drop outdated
// filings, fold what changed, publish the results. A filing whose inputs equal those of the
// previous feed is kept together with its steps.
void FeedBuilder::fileProcesses()
{
    struct Owner {
        qsizetype position;
        FeedFacts::Filing filing;
        bool kept = false;
    };
    std::vector<Owner> owners;
    std::vector<FeedFacts::Placed>& order = m_cache->order;
    std::vector<char> owns(order.size());
    for (qsizetype owner = 0; owner < qsizetype(m_filed.size()); ++owner) {
        const QList<qsizetype>& filed = m_filed[owner];
        if (filed.isEmpty())
            continue;
        // `m_places[owner]` points into `order`, so the pointer difference is the index of its
        // slot. `order` must not be resized while these pointers are in use.
        owns[std::size_t(m_places[owner] - order.data())] = true;
        FeedFacts::Filing filing;
        filing.inputs.reserve(filed.size());
        // The inputs record the edits beside the facts, so a message that gains an edit makes the
        // comparison below fail and its steps are folded again.
        for (qsizetype position : filed)
            filing.inputs.append({&facts(position), m_editsOf[position] ? *m_editsOf[position] : QList<const Event*>()});
        // The previous feed's steps filed under the same message are kept while the same messages are filed.
        const FeedFacts::Shared<FeedFacts::Filing>& previous = m_places[owner]->filing;
        const bool kept = previous && previous->inputs == filing.inputs;
        owners.push_back({owner, std::move(filing), kept});
    }
    // A slot whose message owns no steps now must not hold on to a filing from an earlier feed.
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!owns[k])
            order[k].filing.reset();
    }
    // Each owner's steps are folded from its own messages alone, so owners are folded side by side.
    std::vector<Owner*> unfolded;
    // The pointers refer to elements of `owners`, so they are taken only after that vector has
    // stopped growing.
    for (Owner& owner : owners) {
        if (!owner.kept)
            unfolded.push_back(&owner);
    }
    forEachRange(qsizetype(unfolded.size()), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            Owner& owner = *unfolded[std::size_t(i)];
            owner.filing.steps = foldSteps(m_filed[owner.position], owner.filing);
        }
    });
    for (Owner& owner : owners) {
        FeedFacts::Shared<FeedFacts::Filing>& filing = m_places[owner.position]->filing;
        if (!owner.kept)
            filing = FeedFacts::Shared<FeedFacts::Filing>(new FeedFacts::Filing(std::move(owner.filing)));
        // The list is assigned, not rebuilt, so it shares its data with the filing.
        // `projectAnswers` later uses that sharing to tell whether the steps are still exactly the
        // filed ones.
        m_steps[std::size_t(owner.position)] = filing->steps;
        m_hasSteps[owner.position] = true;
    }
}

// Folds the messages in filing order into one list, with `index` carried from message to message.
// `positions` and `filing.inputs` must run in parallel, since entry i of one describes entry i of
// the other.
QList<JSONObject> FeedBuilder::foldSteps(const QList<qsizetype>& positions, const FeedFacts::Filing& filing) const
{
    QList<JSONObject> steps;
    CallIndex index;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const ChatMessage& m = message(positions.at(i));
        const FeedFacts::Message& f = facts(positions.at(i));
        const QList<const Event*>& edits = filing.inputs.at(i).edits;
        if (i == 0 && edits.isEmpty()) {
            // Filed first and unedited, a message's steps are those it filed under itself.
            steps = f.ownSteps();
            // The index goes with the copied steps, so that the messages folded next continue from
            // the same state.
            index = f.ownIndex();
            continue;
        }
        // The edit on display, for the times that its tool calls lost.
        std::optional<FeedFacts::TimingSource> timing;
        const auto stored = m_room.events().constFind(m.id());
        const Event* shownEdit = m_built[positions.at(i)]->edit;
        if (!edits.isEmpty() && stored != m_room.events().cend() && shownEdit) {
            timing.emplace(FeedFacts::TimingSource{f.runKey(), &*stored, {}, nullptr});
            // All edits are copied before the winning one is sought, because `winning` points into
            // this list and a later append could move its elements.
            for (const Event* edit : edits)
                timing->edits.append(*edit->display());
            for (auto it = timing->edits.crbegin(); it != timing->edits.crend(); ++it) {
                if (it->event_id() == shownEdit->display()->event_id()) {
                    timing->winning = &*it;
                    break;
                }
            }
            // Without the shown edit among the copies there is no timing source, and the steps are
            // filed without one.
            if (!timing->winning)
                timing.reset();
        }
        FeedFacts::fileSteps(steps, index, f, m.timestamp(), timing ? &*timing : nullptr);
    }
    return steps;
}

void FeedBuilder::projectAnswers()
{
    // `answerRun` must finish before `takeOverSteps` looks at a run, because the second reads the
    // owners, stops, steps and ended flags that the first sets.
    m_hidden.assign(m_feed.messages.size(), false);
    for (const Run& run : m_runs)
        answerRun(run);
    for (const Run& run : m_runs)
        takeOverSteps(run);

    // Steps of ended runs wait for nothing any more. A message's own steps were settled ahead, and filed
    // steps are settled once for as long as they are kept. Each message's steps are settled on their own,
    // side by side.
    forEachRange(m_feed.messages.size(), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (qsizetype position = begin; position < end; ++position) {
            if (!m_ended[position] || !m_hasSteps[position])
                continue;
            QList<JSONObject>& steps = m_steps[std::size_t(position)];
            // Steps still shared with the message's own list were not changed by any run, so the
            // list settled ahead of time can stand in for them.
            if (steps.isSharedWith(facts(position).ownSteps())) {
                steps = facts(position).settledSteps();
                continue;
            }
            FeedFacts::Shared<FeedFacts::Filing>& filing = m_places[position]->filing;
            // A list that no longer shares data with its filing was joined or moved while the
            // answers were built. It belongs to this feed alone and is settled in place.
            if (!filing || !steps.isSharedWith(filing->steps)) {
                FeedFacts::settle(steps);
                continue;
            }
            if (!filing->settled) {
                // The previous feed may share the filing: the settled steps go into a copy.
                auto* settled = new FeedFacts::Filing(*filing);
                // `steps` stays unsettled beside `settled`, so a later feed that keeps this filing
                // can start from either form, depending on whether the run has ended.
                settled->settled = settled->steps;
                FeedFacts::settle(*settled->settled);
                filing = FeedFacts::Shared<FeedFacts::Filing>(settled);
            }
            steps = *filing->settled;
        }
    });
    // Only the queries read the steps, owners and phases by message id: those tables are filled beside
    // the bubbles.
    fillTable(m_feed.messages.size(), [this] {
        fileByID(m_feed.process, m_feed.messages, [this](qsizetype position) {
            return m_hasSteps[position] ? std::optional(m_steps[std::size_t(position)]) : std::nullopt;
        });
        if (m_previousFeed)
            shareUnchanged(m_feed.process, m_previousFeed->process);
    });
    fillTable(m_feed.messages.size(), [this] {
        fileByID(m_feed.owner, m_feed.messages, [this](qsizetype position) {
            return owned(position) ? std::optional(message(m_ownerOf[std::size_t(position)]).id()) : std::nullopt;
        });
    });
    fillTable(m_feed.messages.size(), [this] {
        m_feed.phases.reserve(qsizetype(m_unlistedPhases.size()));
        // These phases go in first, so a phase known for a listed position replaces one stored
        // under the same id.
        for (const auto& [id, phase] : m_unlistedPhases)
            m_feed.phases.insert(*id, phase);
        fileByID(m_feed.phases, m_feed.messages, [this](qsizetype position) { return m_phases[std::size_t(position)]; });
        if (m_previousFeed)
            shareUnchanged(m_feed.phases, m_previousFeed->phases);
    });

    // Beside each bubble: its answer, else the position of the message it shows. The bubbles copy their
    // messages, side by side.
    std::vector<std::pair<const ChatBubble*, qsizetype>> shown;
    shown.reserve(m_feed.messages.size());
    // The order of the tests matters: hiding wins over everything, and an answer wins over
    // ownership. A reply that took over steps is owned by a hidden message and still gets its
    // bubble because its answer is found first.
    for (qsizetype position = 0; position < m_feed.messages.size(); ++position) {
        if (m_hidden[position])
            continue;
        // The stored pointer refers into `m_answers`, so nothing may be inserted there until the
        // bubbles have been copied.
        if (const auto answer = m_answers.constFind(position); answer != m_answers.cend())
            shown.emplace_back(&*answer, position);
        else if (!owned(position))
            shown.emplace_back(nullptr, position);
    }
    // Reserved first, so that the list is sized exactly rather than grown to a block size.
    m_feed.bubbles.reserve(qsizetype(shown.size()));
    m_feed.bubbles.resize(qsizetype(shown.size()));
    // Taking the pointer once detaches the list before the ranges start. Each range then writes
    // only to its own elements.
    ChatBubble* bubbles = m_feed.bubbles.data();
    forEachRange(qsizetype(shown.size()), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const auto [answer, position] = shown[std::size_t(i)];
            if (answer) {
                bubbles[i] = *answer;
                continue;
            }
            const ChatMessage& m = message(position);
            bubbles[i] = {m.id(), m, m.body(), facts(position).streaming && !m_ended[position]};
        }
    });
}

void FeedBuilder::own(qsizetype position, qsizetype owner)
{
    m_ownerOf[std::size_t(position)] = owner;
}

// Ownership is kept one step deep, since the owner table looks up a single owner. When an owner is
// itself given one, its messages must move along: if 5 belongs to 3 and 3 goes to 2, 5 is pointed
// at 2.
void FeedBuilder::repoint(const Run& run, qsizetype from, qsizetype to)
{
    for (qsizetype position : run) {
        if (m_ownerOf[std::size_t(position)] == from)
            m_ownerOf[std::size_t(position)] = to;
    }
}

// Works out the elapsed time, then the run's end, then the answer bubble. The end comes before the
// bubble because the ended flags decide whether that bubble still streams.
void FeedBuilder::answerRun(const Run& run)
{
    // Elapsed time: from the first step or preview to the latest change of the last plain answer.
    std::optional<qsizetype> first;
    std::optional<qsizetype> last;
    for (qsizetype position : run) {
        const FeedFacts::Message& f = facts(position);
        const ChatMessage& m = message(position);
        if (!first && (f.processOnly || f.answerPreview))
            first = position;
        if (!f.streaming && !f.processOnly && !f.answerPreview && f.textMessage && !m.body().isEmpty() && !f.approval)
            last = position;
    }
    if (first && last && !m_feed.stopped.contains(message(*last).id()) && message(*first).timestamp() > 0
        && message(*last).updatedAt() > message(*first).timestamp()) {
        // The times are divided by 1000 and rounded down: a first step at 1000 and a last change
        // at 13900 give 12.9, stored as 12. The bound keeps the conversion to `qint64` within its
        // range.
        const double seconds = std::floor((message(*last).updatedAt() - message(*first).timestamp()) / 1000);
        if (seconds < 9223372036854775808.0)
            m_feed.elapsed.insert(message(*last).id(), qint64(seconds));
    }

    // Run end: every message of the run takes the end's phase unless its own phase has ended.
    std::optional<qsizetype> endMessage;
    // The last ending message decides the phase for the whole run when there are several.
    for (qsizetype position : run) {
        if (facts(position).ending())
            endMessage = position;
    }
    std::optional<RunEnd> runEnd;
    if (endMessage) {
        runEnd = facts(*endMessage).ending();
        const RunPhase phase = *runPhase(runEndStatus(*runEnd));
        std::optional<qsizetype> holder;
        // The first message with steps is the one under which empty end messages are put.
        for (qsizetype position : run) {
            if (m_hasSteps[position]) {
                holder = position;
                break;
            }
        }
        for (qsizetype position : run) {
            const QString& id = message(position).id();
            const FeedFacts::Message& f = facts(position);
            m_ended[position] = true;
            std::optional<RunPhase>& current = m_phases[std::size_t(position)];
            // A phase that has already ended stays, so one message's own outcome is not
            // overwritten by that of the run.
            if (!current || !ended(*current))
                current = phase;
            // An end message with no steps and no owner would leave an empty process bubble. It
            // goes under the holder; without a holder, a cancelled one is marked as stopped and
            // another is hidden.
            if (f.ending() && f.processOnly && !m_hasSteps[position] && !owned(position)) {
                if (holder)
                    own(position, *holder);
                else if (*f.ending() == RunEnd::Cancelled)
                    m_feed.stopped.insert(id);
                else
                    m_hidden[position] = true;
            }
        }
    }

    // Answer bubble, at the place of the first preview.
    QList<qsizetype> previews;
    for (qsizetype position : run) {
        if (facts(position).answerPreview)
            previews.append(position);
    }
    if (previews.isEmpty())
        return;
    const qsizetype fp = previews.first();
    const qsizetype lp = previews.last();
    const QString& fpID = message(fp).id();
    std::optional<qsizetype> answer;
    // The last match wins. It must not be older than the first preview, and a progress-only text
    // counts only if it was published.
    for (qsizetype position : run) {
        const FeedFacts::Message& f = facts(position);
        const ChatMessage& m = message(position);
        if (m.timestamp() >= message(fp).timestamp() && !f.streaming && !f.processOnly && f.textMessage
            && (!f.progressOnly || f.published) && !m.body().isEmpty() && !f.approval && !f.media)
            answer = position;
    }
    // A run that ended otherwise than completed and left no answer gets no answer bubble: its
    // previews go under the owner of the end message.
    if (!answer && runEnd && runEndStatus(*runEnd) != u"completed") {
        const qsizetype target = ownerOf(*endMessage);
        for (qsizetype preview : std::as_const(previews))
            own(preview, target);
        return;
    }
    for (qsizetype i = 1; i < previews.size(); ++i)
        own(previews.at(i), fp);

    QString text;
    if (answer) {
        const ChatMessage& finalMessage = message(*answer);
        text = finalMessage.body();
        own(*answer, fp);
        // For a run of positions 4, 6, 7, 9 with the first preview at 4 and the answer at 9, this
        // searches 6 and 7. If the answer stands before the preview in the run, the search goes on
        // to the end of the run.
        const qsizetype from = run.indexOf(fp) + 1;
        const qsizetype finalIndex = run.indexOf(*answer);
        const qsizetype to = finalIndex > from - 1 ? finalIndex : run.size();
        for (qsizetype i = from; i < to; ++i) {
            const qsizetype q = run.at(i);
            if (!facts(q).processOnly || !m_hasSteps[q])
                continue;
            // The steps go to the answer, whose message the bubble carries, while the first
            // preview lends only its id and place. The flags move with them, so the emptied
            // message files no steps.
            prepend(m_steps[std::size_t(*answer)], std::exchange(m_steps[std::size_t(q)], {}));
            m_hasSteps[*answer] = true;
            m_hasSteps[q] = false;
            own(q, fp);
            repoint(run, q, fp);
            if (m_ended[run.at(i)])
                m_ended[*answer] = true;
            break;
        }
    } else if (facts(lp).answerSegment) {
        // When the last preview is a segment, the segments are joined line by line: "A" and "B"
        // become "A\nB". Otherwise the last preview alone gives the text.
        QStringList segments;
        for (qsizetype preview : std::as_const(previews)) {
            if (facts(preview).answerSegment)
                segments.append(message(preview).body());
        }
        text = segments.join(u'\n').trimmed();
    } else {
        text = message(lp).body();
    }
    // Without a final answer the bubble carries the last preview, and it counts as streaming until
    // that message has ended.
    m_answers.insert(fp, {fpID, message(answer ? *answer : lp), text, !answer && !m_ended[lp]});
}

// A published run reply after the run's process messages takes over their steps.
void FeedBuilder::takeOverSteps(const Run& run)
{
    // `r` and `j` are indexes within the run, while `p` and `target` are positions in the
    // timeline. The two must not be mixed.
    qsizetype r = -1;
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (facts(run.at(i)).published) {
            r = i;
            break;
        }
    }
    if (r < 0 || m_feed.stopped.contains(message(run.at(r)).id()))
        return;
    qsizetype j = -1;
    for (qsizetype i = 0; i < r; ++i) {
        if (facts(run.at(i)).processOnly && m_hasSteps[run.at(i)]) {
            j = i;
            break;
        }
    }
    if (j < 0)
        return;
    // Only process messages and previews may stand between the steps and the reply. Any other
    // message there leaves the steps where they are.
    for (qsizetype i = j; i < r; ++i) {
        if (!facts(run.at(i)).processOnly && !facts(run.at(i)).answerPreview)
            return;
    }
    const ChatMessage& reply = message(run.at(r));
    const qsizetype p = run.at(j);
    QList<JSONObject> blocks = std::exchange(m_steps[std::size_t(p)], {});
    m_hasSteps[p] = false;
    // A reply already owned, for example by the first preview, keeps that bubble and the process
    // message joins it. Otherwise the process message becomes the owner, and the bubble stands at
    // the reply's place under the process message's id.
    const bool replyOwned = owned(run.at(r));
    const qsizetype target = replyOwned ? m_ownerOf[std::size_t(run.at(r))] : p;
    if (!replyOwned) {
        own(run.at(r), target);
        m_answers.insert(run.at(r), {message(target).id(), reply, reply.body(), false});
    }
    if (target != p) {
        own(p, target);
        repoint(run, p, target);
    }
    // The process message has given its steps away, so its own bubble is suppressed.
    m_hidden[p] = true;
    prepend(m_steps[std::size_t(run.at(r))], std::move(blocks));
    m_hasSteps[run.at(r)] = true;
    // The reply takes the phase of the process only when it has none of its own.
    if (!m_phases[std::size_t(run.at(r))])
        m_phases[std::size_t(run.at(r))] = m_phases[std::size_t(p)];
    // Carrying the ended flag over makes `projectAnswers` settle the steps now held by the reply.
    if (m_ended[run.at(j)])
        m_ended[run.at(r)] = true;
}

} // namespace Nembra
