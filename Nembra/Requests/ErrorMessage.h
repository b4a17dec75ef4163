#pragma once

#include "NBCore/Errors/NBError.h"

#include <QString>

#include <exception>

namespace Nembra {

// The text the user reads for a failure: our errors carry it; anything else shows its own description.
inline QString userMessage(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const NBCore::NBError*>(&error))
        return known->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace Nembra
