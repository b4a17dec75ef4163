/*
 * Holds one process-wide pointer that install replaces and current returns, without owning it.
 */
#include "Nembra/Links/DesktopServices.h"

namespace Nembra {

namespace {

DesktopServices* installed = nullptr;

} // namespace

DesktopServices* DesktopServices::current()
{
    return installed;
}

void DesktopServices::install(DesktopServices* services)
{
    installed = services;
}

} // namespace Nembra
