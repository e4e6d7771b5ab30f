#include "vorlen/EarlierReleaseSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "image/color/MVColor.h"
#include "vorlen/VorlenParameters.h"

namespace {

const char* const whiteColorText = "RGB: 255 255 255 ";

// The earlier release numbered its apertures: 0 circle, 1 unused, 2 heart,
// 3 to 11 the polygons of that many blades.
QString KernelIdentifierForAperture(int aperture)
{
    if (aperture == 2)
        return QStringLiteral("Internal&Heart");
    if (aperture >= 3 && aperture <= 11)
        return QStringLiteral("Internal&%1 Blades").arg(aperture);
    return QStringLiteral("Internal&Circle");
}

// Highlight values were linear in what is now their square root.
int ConvertHighlightValue(int old)
{
    // A negative value would have no root; it stands for none.
    const float linear = static_cast<float>(std::max(old, 0)) * 0.01f;
    return static_cast<int>(std::floor(std::sqrt(linear) * 100.0f + 0.5f));
}

// Vignette size and feather ran from -100 to 100 and now run from 0 to 100.
int ConvertSymmetricRange(int old)
{
    if (old < -100)
        return 0;
    if (old >= 100)
        return 100;
    return static_cast<int>(std::floor(static_cast<float>(old + 100) / 200.0f * 100.0f + 0.5f));
}

} // namespace

void ConvertEarlierReleaseValues(FilterParameters& map)
{
    // Applying an upgraded setting keeps the blur regions then current.
    map.map.remove(VorlenKeys::BlurRegions);

    map.SetParameter(VorlenKeys::ApertureShape,
                     KernelIdentifierForAperture(map.GetParameter<int>(VorlenKeys::ApertureShape)));

    for (int key : {VorlenKeys::HighlightThreshold, VorlenKeys::HighlightBoost})
        map.SetParameter(key, ConvertHighlightValue(map.GetParameter<int>(key)));

    map.SetParameter(VorlenKeys::VignetteShape, map.GetParameter<int>(VorlenKeys::VignetteShape) == 1
                                           ? VorlenValues::VignetteNatural
                                           : VorlenValues::VignetteFollowsRegions);

    for (int key : {VorlenKeys::VignetteSize, VorlenKeys::VignetteFeather})
        map.SetParameter(key, ConvertSymmetricRange(map.GetParameter<int>(key)));

    map.SetParameter(VorlenKeys::VignetteStyle, VorlenValues::VignetteStyleDefault);

    // A black vignette of intensity i is now a white one of intensity -i.
    MVColor color;
    color.SetComponentsFromText(map.GetParameter<QString>(VorlenKeys::VignetteColor));
    unsigned char r = 0, g = 0, b = 0;
    color.GetRGB(&r, &g, &b);
    if (r == 0 && g == 0 && b == 0) {
        map.SetParameter(VorlenKeys::VignetteColor, QString::fromLatin1(whiteColorText));
        // Negating the smallest int would overflow; it has no opposite.
        const int intensity = map.GetParameter<int>(VorlenKeys::VignetteColorIntensity);
        map.SetParameter(VorlenKeys::VignetteColorIntensity, intensity == INT_MIN ? INT_MAX : -intensity);
    }

    const int curvature = map.GetParameter<int>(VorlenKeys::ApertureCurvature);
    if (curvature < 0)
        map.SetParameter(VorlenKeys::ApertureCurvature, curvature / 4);
}

QString EarlierReleaseUserSettingPath(QString const& userApplicationDataPath,
                                      QString const& internalFilterName)
{
    if (userApplicationDataPath.isEmpty())
        return QString();
    return userApplicationDataPath + QStringLiteral("/Morvane/Vorlen/") + internalFilterName +
           QLatin1Char('/');
}
