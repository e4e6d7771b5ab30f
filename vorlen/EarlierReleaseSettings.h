#pragma once
// Settings of the product's earlier release: where its user settings are
// and how its values map onto this release's parameters.
#include <QString>

#include "filter/base/FilterParameters.h"

// Converts the values of a setting of the earlier release, already read over
// this release's defaults, to their current meaning: the blur regions are
// dropped, aperture numbers become kernel identifiers, the highlight, vignette
// size and feather values are rescaled, the vignette shape and style take
// their current codes, a black vignette becomes a white one of negated
// intensity and negative aperture curvature is divided by 4.
void ConvertEarlierReleaseValues(FilterParameters& map);

// The earlier release's user settings folder, ending with "/": the user
// data folder, then "Morvane", "Vorlen" and the internal filter name. Empty
// (nothing to import) when there is no user data folder.
QString EarlierReleaseUserSettingPath(QString const& userApplicationDataPath,
                                      QString const& internalFilterName);
