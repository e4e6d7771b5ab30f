#pragma once
// From filter parameters to a ready KernelGenerator: the built-in aperture
// ids and their shapes, the Creamy, Zoom, rotation and curvature sliders,
// and the focus levels of a render. The engine's blur and the dialog's
// aperture picture both come through here, so they share one definition.
#include <QString>

#include "filter/base/FilterParameters.h"
#include "image/pixels/Image.h"
#include "vorlen/kernel/KernelGenerator.h"

class KernelSetup
{
public:
    // The built-in apertures, compared exactly; any other text is the circle.
    static inline const QString CircleID = QStringLiteral("Internal&Circle");
    static inline const QString HeartsID = QStringLiteral("Internal&Heart");
    static inline const QString Blades3ID = QStringLiteral("Internal&3 Blades");
    static inline const QString Blades4ID = QStringLiteral("Internal&4 Blades");
    static inline const QString Blades5ID = QStringLiteral("Internal&5 Blades");
    static inline const QString Blades6ID = QStringLiteral("Internal&6 Blades");
    static inline const QString Blades7ID = QStringLiteral("Internal&7 Blades");
    static inline const QString Blades8ID = QStringLiteral("Internal&8 Blades");
    static inline const QString Blades9ID = QStringLiteral("Internal&9 Blades");
    static inline const QString Blades10ID = QStringLiteral("Internal&10 Blades");
    static inline const QString Blades11ID = QStringLiteral("Internal&11 Blades");

    // Configures the generator for the aperture id and the aperture
    // parameters (curvature, rotation, Creamy, Zoom, the earlier release's
    // kernels; numbers in their ranges) with maxRadius pixels of blur at
    // focus value 0; its focus levels are emptied.
    static void InitializeKernelGeneratorForInternallyGeneratedKernels(QString const& id,
                                                                      FilterParameters const& parameters,
                                                                      float maxRadius, KernelGenerator& generator);
};

// Focus levels per pixel of blur radius: more with Zoom and amount.
float FocusLevelScale(FilterParameters const& parameters);

// The blur stage's entry: the aperture shape's kernels, then the focus
// levels of the focus map, finer with Zoom and amount.
void GenerateKernelsConvenience(FilterParameters const& parameters, float maxRadius,
                                SingleChannelImage<float> const& focusMap, KernelGenerator& generator);
