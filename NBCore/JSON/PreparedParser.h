#pragma once

// A parser for one document of megabytes, made ready while its bytes arrive. A fresh parser's buffers are
// fresh memory, and in a fresh process the parse of a 2.5 MB first sync spent about 2 of its 3 ms taking a
// page fault for each 4 KiB it wrote into them; written beforehand, beside the thread that waits for the
// document, the parse takes only its own time.

#include "NBCore/JSON/BodyPreparation.h"

#include <simdjson.h>

#include <cstddef>
#include <memory>

namespace NBCore::JSONReading {

// Starts making a parser ready for a document of `length` bytes on an idle thread of the global pool (not
// at all when none is idle); it replaces one prepared before and not taken. The parser is released when
// the preparation goes without its document taking it.
BodyPreparation prepareParser(std::size_t length);

// Frees a prepared parser on an idle thread of the pool: handing back its megabytes of written pages
// takes about as long as writing them did.
struct FreedOnPool {
    void operator()(simdjson::dom::parser* parser) const;
};
using PreparedParser = std::unique_ptr<simdjson::dom::parser, FreedOnPool>;

// The parser prepared for a document of exactly `length` bytes, once it is ready; null when none was
// (the caller then uses a parser of its own). A prepared parser for another length is dropped.
PreparedParser takePreparedParser(std::size_t length);

} // namespace NBCore::JSONReading
