/*
 * Reads the global filter pointer afresh on each call, caching nothing.
 */
#include "vorlen/VorlenHost.h"

#include "filter/GeneralFilter.h"

IHostAdapter* CurrentHostAdapter()
{
    return pGenFilter ? pGenFilter->host : nullptr;
}
