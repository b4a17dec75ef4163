#include "NBCore/JSON/PreparedParser.h"

#include "NBCore/JSON/SimdReader.h"

#include <QThreadPool>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include <sys/mman.h>

namespace NBCore::JSONReading {

namespace {

// Writes the pages of [data, data + bytes) now, on huge pages where whole ones fit: one fault for every
// 2 MiB instead of one for every 4 KiB. A kernel without MADV_POPULATE_WRITE leaves them to the parse.
void writeAhead(void* data, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t page = 4096;
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const auto start = std::uintptr_t(data);
    const std::uintptr_t hugeBegin = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t hugeEnd = (start + bytes) & ~(hugePage - 1);
    if (hugeEnd > hugeBegin)
        madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    const std::uintptr_t begin = start & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), start + bytes - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

PreparedParser readyParser(std::size_t length)
{
    PreparedParser parser(new simdjson::dom::parser);
    if (parser->allocate(length, documentDepthLimit) != simdjson::SUCCESS || parser->doc.allocate(length) != simdjson::SUCCESS)
        return nullptr;
    // What a first sync of a few large rooms fills of each buffer, and a little more: a 2.5 MB reply used
    // 0.41, 0.53 and 0.32 of its length. Writing more ahead slowed the body's own arrival by as much as
    // the parse saved; a denser reply takes the rest of its pages in the parse.
    writeAhead(parser->doc.tape.get(), length / 2);
    writeAhead(parser->doc.string_buf.get(), length * 3 / 5);
    writeAhead(parser->implementation->structural_indexes.get(), length * 2 / 5);
    return parser;
}

struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    // The length of the document the parser is made for; 0 when none is.
    std::size_t length = 0;
    // Tells a preparation that finishes after it was replaced or given up from the current one.
    std::uint64_t generation = 0;
    bool ready = false;
    PreparedParser parser;
};

// Never destroyed: a preparation may still be running on the pool as the process ends.
Slot& slot()
{
    static Slot* const shared = new Slot;
    return *shared;
}

} // namespace

void FreedOnPool::operator()(simdjson::dom::parser* parser) const
{
    // A parser never taken goes with the process, after the pool.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || !pool->tryStart([parser] { delete parser; }))
        delete parser;
}

BodyPreparation prepareParser(std::size_t length)
{
    Slot& prepared = slot();
    PreparedParser replaced;
    std::unique_lock lock(prepared.mutex);
    replaced = std::move(prepared.parser);
    const std::uint64_t generation = ++prepared.generation;
    prepared.length = 0;
    prepared.ready = false;
    BodyPreparation preparation(generation);
    if (!QThreadPool::globalInstance()->tryStart([length, generation] {
            PreparedParser made = readyParser(length);
            Slot& prepared = slot();
            const std::lock_guard lock(prepared.mutex);
            if (prepared.generation != generation)
                return;
            prepared.parser = std::move(made);
            prepared.ready = true;
            prepared.done.notify_all();
        }))
        return preparation;
    prepared.length = length;
    return preparation;
}

void BodyPreparation::release()
{
    if (m_generation == 0)
        return;
    Slot& prepared = slot();
    PreparedParser released;
    {
        const std::lock_guard lock(prepared.mutex);
        if (prepared.generation != m_generation)
            return;
        // A preparation still running drops its parser when it finishes.
        released = std::move(prepared.parser);
        prepared.length = 0;
        prepared.ready = false;
        ++prepared.generation;
        prepared.done.notify_all();
    }
    m_generation = 0;
}

PreparedParser takePreparedParser(std::size_t length)
{
    Slot& prepared = slot();
    std::unique_lock lock(prepared.mutex);
    if (prepared.length == 0)
        return nullptr;
    const std::uint64_t generation = prepared.generation;
    if (prepared.length == length)
        prepared.done.wait(lock, [&] { return prepared.ready || prepared.generation != generation; });
    if (prepared.generation != generation)
        return nullptr;
    // Taken or dropped, this preparation is over: one still running for another length drops its parser.
    PreparedParser taken = std::move(prepared.parser);
    const bool matches = prepared.length == length;
    prepared.length = 0;
    prepared.ready = false;
    ++prepared.generation;
    lock.unlock();
    if (!matches)
        taken.reset();
    return taken;
}

} // namespace NBCore::JSONReading
