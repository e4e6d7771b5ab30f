#pragma once
// The parameter sets the render benchmarks compare: the product's defaults,
// Amount 100 with Zoom 100, the 6-blade aperture at Creamy 50, and Amount 55
// and 100 without Zoom, picked by a benchmark's first argument.
#include <QString>

#include "filter/base/FilterParameters.h"
#include "vorlen/kernel/KernelSetup.h"
#include "vorlen/VorlenParameters.h"

namespace BenchParameterSets {

// -1 (or no shape) keeps what the parameters hold.
struct ParameterSet
{
    const char* name;
    int amount, zoom, creamy;
    QString const* shape;
};

inline const ParameterSet kSets[] = {
    { "defaults", -1, -1, -1, nullptr },
    { "amount100_zoom100", 100, 100, -1, nullptr },
    { "blades6_creamy50", -1, -1, 50, &KernelSetup::Blades6ID },
    { "amount55", 55, -1, -1, nullptr },
    { "amount100", 100, -1, -1, nullptr },
};

inline void Apply(ParameterSet const& set, FilterParametersMap& parameters)
{
    if (set.amount >= 0)
        parameters.SetParameter(VorlenKeys::Amount, set.amount);
    if (set.zoom >= 0)
        parameters.SetParameter(VorlenKeys::Zoom, set.zoom);
    if (set.creamy >= 0)
        parameters.SetParameter(VorlenKeys::Creamy, set.creamy);
    if (set.shape)
        parameters.SetParameter(VorlenKeys::ApertureShape, *set.shape);
}

} // namespace BenchParameterSets
