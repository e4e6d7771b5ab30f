#pragma once
// The product's parameter keys, its enumerated values, and the ranges of its
// numbers.
//
// Parameters reach the engine from setting files, host parameter blocks and
// scripts, so the engine never trusts a number: every read of a ranged key
// goes through GetVorlenInt (or a map brought into range by
// ClampVorlenParameters), which keeps radii, stretch factors and sizes finite
// whatever the stored value.
#include "filter/base/FilterParameters.h"
#include "filter/base/FourCC.h"

namespace VorlenKeys {
constexpr int Amount = FourCC("VLmb");                   // Int, "Vorlen Amount"
constexpr int ApertureShape = FourCC("VLas");            // String, "Aperture Shape"
constexpr int Creamy = FourCC("VLcr");                   // Int, "Creamy"
constexpr int ApertureRotation = FourCC("VLro");         // Int, "Aperture Rotation"
constexpr int Twist = FourCC("VLtw");                    // Int, "Twist"
constexpr int ApertureCurvature = FourCC("VLbc");        // Int, "Aperture Curvature"
constexpr int InvertedSelection = FourCC("VLse");        // Bool, "Inverted Selection"
constexpr int PreviewDisplayMode = FourCC("VLpm");       // Int, "Preview Display Mode"
constexpr int SharpenSelectionEdge = FourCC("VLco");     // Int, "Sharpen Selection Edge"
constexpr int SmoothBlending = FourCC("VLaa");           // Int, "Smooth Blending"
constexpr int UseVorlen1Kernels = FourCC("VLqb");        // Bool, "Use Vorlen 1 Kernels"
constexpr int Zoom = FourCC("VLsf");                     // Int, "Zoom"
constexpr int HighlightThreshold = FourCC("VLht");       // Int, "Highlight Selection Threshold"
constexpr int HighlightBoost = FourCC("VLea");           // Int, "Highlight Boost Amount"
constexpr int GrainStrength = FourCC("VLgr");            // Int, "Grain Strength"
constexpr int GrainSize = FourCC("VLgs");                // Int, "Grain Size"
constexpr int BlurRegions = FourCC("VLre");              // String, "Blur In-Preview Regions"
constexpr int VignetteShape = FourCC("VLvm");            // Int, "Vignette Shape"
constexpr int VignetteRegions = FourCC("VLvp");          // String, "Vignette In-Preview Regions"
constexpr int VignetteSize = FourCC("VLvs");             // Int, "Vignette Size"
constexpr int VignetteRoundness = FourCC("VLvo");        // Int, "Vignette Roundness"
constexpr int VignetteFeather = FourCC("VLvf");          // Int, "Vignette Feather"
constexpr int VignetteStyle = FourCC("VLsy");            // Int, "Vignette Style"
constexpr int VignetteColor = FourCC("VLvc");            // String, "Vignette Color"
constexpr int VignetteColorIntensity = FourCC("VLva");   // Int, "Vignette Color Intensity"
constexpr int VignetteDesaturation = FourCC("VLst");     // Int, "Vignette Desaturation Amount"
constexpr int VignetteHighlightRecovery = FourCC("VLvh"); // Int, "Vignette Highlight Recovery Amount"
} // namespace VorlenKeys

// Enumerated values, stored in Int parameters.
namespace VorlenValues {
constexpr int PreviewNormal = FourCC("VLpp");          // 'VLpm': the normal preview; every final render
constexpr int PreviewDepthMap = FourCC("VLpd");        // 'VLpm': show the blur regions' depth map
constexpr int PreviewVignetteMap = FourCC("VLpv");     // 'VLpm': show the vignette map
constexpr int VignetteFollowsRegions = FourCC("VLvr"); // 'VLvm': follow the blur regions
constexpr int VignetteNatural = FourCC("VLvn");        // 'VLvm': natural lens vignette
constexpr int VignetteCustomRegions = FourCC("VLvu");  // 'VLvm': the custom vignette regions
constexpr int VignetteStyleDefault = FourCC("VLlb");   // 'VLsy'
constexpr int VignetteStyleOther = FourCC("VLmu");     // 'VLsy'
} // namespace VorlenValues

// The range of one Int parameter's control.
struct VorlenIntRange
{
    int key;
    int minimum;
    int maximum;
    bool wraps; // an angle: brought into range modulo the span, not clamped
};

// The range of key, or null for keys that are not ranged numbers (texts,
// flags and enumerated codes).
VorlenIntRange const* FindVorlenIntRange(int key);

// value brought into the range of key (unchanged for keys without a range).
int BringIntoVorlenRange(int key, int value);

// The key's int value (0 when missing or not convertible), in its range.
int GetVorlenInt(FilterParameters const& parameters, int key);

// Writes every ranged number that parameters holds back in range, as an Int.
// Keys the map does not hold stay absent.
void ClampVorlenParameters(FilterParameters& parameters);
