// Presentation packages from a server: the reader never crashes and keeps to its limits, and a repaired
// package reads back with the same parts.
#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Slides/PresentationRepair.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

namespace Repair = Nembra::PresentationRepair;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Repair::StopFlag running = std::make_shared<std::atomic<bool>>(false);
    const QByteArray bytes = NBFuzz::bytes(data, size).toByteArray();
    std::optional<Repair::Parts> parts;
    try {
        parts = Repair::read(bytes, running);
    } catch (const NBCore::NBError&) {
        return 0;
    }
    if (!parts)
        return 0;
    qint64 total = 0;
    for (const auto& [path, text] : *parts) {
        if (path.toUtf8().size() > Repair::pathLimit)
            std::abort();
        total += text.toUtf8().size();
    }
    if (parts->size() > size_t(Repair::partLimit) || total > Repair::byteBudget)
        std::abort();
    const std::optional<Repair::Parts> fixed = Repair::repaired(std::move(*parts));
    if (!fixed)
        return 0;
    const QByteArray package = Repair::written(*fixed, running);
    // What the rewrite adds is small, and normalising a slide at most doubles it: a copy within the
    // limits must read back whole.
    qint64 bound = 0;
    for (const auto& [path, text] : *fixed)
        bound += 6 * text.size() + 64;
    if (fixed->size() > size_t(Repair::partLimit) || bound > Repair::byteBudget)
        return 0;
    const std::optional<Repair::Parts> back = Repair::read(package, running);
    if (!back || back->size() != fixed->size())
        std::abort();
    for (auto written = back->begin(), original = fixed->begin(); written != back->end(); ++written, ++original) {
        if (written->first != original->first)
            std::abort();
    }
    return 0;
}
