/*
 * Pins down what the filter object presents to its host: parameter keys, types and defaults, names
 * and capabilities, the output area, and the pipelines with their stages. A hand-written product
 * table is the reference for both the default values and the registered types, so the two cannot
 * drift apart unnoticed. The factory test creates the same filter through the general entry point
 * and looks for the same defaults. The last test feeds stored values that are out of range or of
 * another type through the reading and the clamping functions.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include "filter/GeneralFilter.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "support/FakeHostAdapter.h"
#include "vorlen/stages/BlurRenderStage.h"
#include "vorlen/stages/GenerateDepthMapRenderStage.h"
#include "vorlen/stages/SetupRenderStage.h"
#include "vorlen/stages/VignetteRenderStage.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

// The key appears twice, as text and as a written-out number, so the table fixes the number itself
// and not merely whatever the packing produces. The type is listed apart from the value because it
// is checked on its own.
struct ProductRow
{
    const char* code;
    int decimal;
    int type;
    const char* name;
    QVariant value;
};

const QString kRegions = QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4");

// The product's parameters in registration order, with their defaults.
std::vector<ProductRow> ProductTable()
{
    // The 27 rows are the filter's own parameters. The nine framework keys that
    // InitializeParameters also sets are checked separately in the tests.
    return {
        {"VLmb", 1447849314, QMetaType::Int, "Vorlen Amount", 20},
        {"VLas", 1447846259, QMetaType::QString, "Aperture Shape", QStringLiteral("Internal&Circle")},
        {"VLcr", 1447846770, QMetaType::Int, "Creamy", 10},
        {"VLro", 1447850607, QMetaType::Int, "Aperture Rotation", 0},
        {"VLtw", 1447851127, QMetaType::Int, "Twist", 0},
        {"VLbc", 1447846499, QMetaType::Int, "Aperture Curvature", 0},
        {"VLse", 1447850853, QMetaType::Bool, "Inverted Selection", false},
        {"VLpm", 1447850093, QMetaType::Int, "Preview Display Mode", 1447850096},
        {"VLco", 1447846767, QMetaType::Int, "Sharpen Selection Edge", 100},
        {"VLaa", 1447846241, QMetaType::Int, "Smooth Blending", 20},
        {"VLqb", 1447850338, QMetaType::Bool, "Use Vorlen 1 Kernels", false},
        {"VLsf", 1447850854, QMetaType::Int, "Zoom", 0},
        {"VLht", 1447848052, QMetaType::Int, "Highlight Selection Threshold", 20},
        {"VLea", 1447847265, QMetaType::Int, "Highlight Boost Amount", 0},
        {"VLgr", 1447847794, QMetaType::Int, "Grain Strength", 0},
        {"VLgs", 1447847795, QMetaType::Int, "Grain Size", 0},
        {"VLre", 1447850597, QMetaType::QString, "Blur In-Preview Regions", kRegions},
        {"VLvm", 1447851629, QMetaType::Int, "Vignette Shape", 1447851634},
        {"VLvp", 1447851632, QMetaType::QString, "Vignette In-Preview Regions", kRegions},
        {"VLvs", 1447851635, QMetaType::Int, "Vignette Size", 90},
        {"VLvo", 1447851631, QMetaType::Int, "Vignette Roundness", 80},
        {"VLvf", 1447851622, QMetaType::Int, "Vignette Feather", 50},
        {"VLsy", 1447850873, QMetaType::Int, "Vignette Style", 1447849058},
        {"VLvc", 1447851619, QMetaType::QString, "Vignette Color", QStringLiteral("RGB: 255 255 255 ")},
        {"VLva", 1447851617, QMetaType::Int, "Vignette Color Intensity", 0},
        {"VLst", 1447850868, QMetaType::Int, "Vignette Desaturation Amount", 0},
        {"VLvh", 1447851624, QMetaType::Int, "Vignette Highlight Recovery Amount", 0},
    };
}

// Packs four characters with the first one in the highest byte: "VLmb" gives 0x564C6D62, which is
// 1447849314. The cast to uint8_t avoids sign extension, and widening to uint32_t keeps the shift
// by 24 out of the sign bit. The text must have at least four characters.
int KeyOf(const char* code)
{
    const QByteArray c(code);
    return int((uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
               uint32_t(uint8_t(c[3])));
}

TEST(VorlenFilter, InitialParametersAreTheTableDefaults)
{
    Vorlen vorlen;
    FilterParametersMap map;
    map.SetParameter(FourCC("junk"), 5); // emptied first
    vorlen.InitializeParameters(map);
    // 27 product rows plus nine framework keys. The exact count also proves that the junk key is
    // gone and that no further key slipped in.
    EXPECT_EQ(map.map.size(), 36);

    for (ProductRow const& row : ProductTable()) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(KeyOf(row.code), row.decimal);
        ASSERT_TRUE(map.map.contains(row.decimal));
        QVariant const& v = map.map.value(row.decimal);
        // Comparing two QVariants may convert between numeric types, so equality alone could
        // accept a value stored under the wrong type. The type id is therefore compared first.
        EXPECT_EQ(v.metaType().id(), row.type);
        EXPECT_EQ(v, row.value);
    }
    EXPECT_EQ(map.map.value(FourCC("NLnl")), QVariant(false));
    EXPECT_EQ(map.map.value(FourCC("SEmo")), QVariant(false));
    EXPECT_EQ(map.map.value(FourCC("SEus")), QVariant(false));
    // Three keys start as empty strings and three as empty maps. Together with the three booleans
    // above they make up the nine framework keys.
    for (int key : {FourCC("SEna"), FourCC("SEca"), FourCC("SEde")})
        EXPECT_EQ(map.map.value(key), QVariant(QString()));
    for (int key : {FourCC("SEls"), FourCC("SElc"), FourCC("SEld")})
        EXPECT_EQ(map.map.value(key), QVariant(QVariantMap()));
    EXPECT_FALSE(map.map.contains(FourCC("Intn")));
}

TEST(VorlenFilter, RegistersTheTableThenTheFrameworkKeys)
{
    // The registry is one static object, so what is registered here remains after the filter is
    // destroyed. Registering twice must leave the entries as they were after the first time.
    Vorlen vorlen;
    vorlen.RegisterParameterTypes();
    vorlen.RegisterParameterTypes(); // a second filter object registers again
    ParameterTypeRegistry const& registry = ParameterTypeRegistry::single;
    for (ProductRow const& row : ProductTable()) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(registry.GetTypeForKey(row.decimal), row.type);
        EXPECT_EQ(registry.GetDescriptionForKey(row.decimal), QString::fromLatin1(row.name));
    }
    EXPECT_EQ(registry.unsavedKeys.count(FourCC("VLpm")), 1);
    EXPECT_EQ(registry.GetTypeForKey(FourCC("NLnl")), QMetaType::Bool);
    EXPECT_EQ(registry.GetDescriptionForKey(FourCC("NLnl")), QStringLiteral("Create New Layer"));
    EXPECT_FALSE(registry.IsRegistered(FourCC("Intn")));
    EXPECT_TRUE(registry.IsRegistered(FourCC("SEld")));
}

TEST(VorlenFilter, CapabilitiesAndNames)
{
    Vorlen vorlen;
    EXPECT_TRUE(vorlen.Draws_Outside());
    EXPECT_FALSE(vorlen.Requires_Explicit_Selection());
    EXPECT_FALSE(vorlen.Requires_Shape());
    EXPECT_FALSE(vorlen.Support_AutoSelecting());
    EXPECT_TRUE(vorlen.Supports_CMYK());
    EXPECT_TRUE(vorlen.Supports_Grayscale());
    EXPECT_EQ(vorlen.GetOutputLayerSupport(), 4);
    EXPECT_FALSE(vorlen.OutputIntensityEnabled());
    EXPECT_EQ(vorlen.GetPreviewStartHint(), 3);
    EXPECT_TRUE(vorlen.HasInPreviewControls());
    EXPECT_STREQ(vorlen.GetFilterUniqueString(), "Morvane Vorlen 2");
    EXPECT_EQ(vorlen.GetInternalFilterName(), QStringLiteral("Vorlen"));

    // The trailing slash lets a file name be appended directly. Only forward slashes are accepted,
    // on whatever platform the path was put together.
    const QString previous = vorlen.GetPreviousUserSettingPath();
    EXPECT_TRUE(previous.endsWith(QStringLiteral("/Morvane/Vorlen/Vorlen/"))) << previous.toStdString();
    EXPECT_FALSE(previous.contains(QLatin1Char('\\')));
}

TEST(VorlenFilter, OutputAreaGrowsByAMillionOnEverySide)
{
    // Each edge moves outwards by 1000000: left -5 becomes -1000005 and bottom 9 becomes 1000009.
    // An empty request is not special and grows to an area two million wide and high.
    struct Case { IntRect request; IntRect expected; };
    const Case cases[] = {
        {IntRect(0, 0, 10, 10), IntRect(-1000000, -1000000, 1000010, 1000010)},
        {IntRect(), IntRect(-1000000, -1000000, 1000000, 1000000)},
        {IntRect(-5, 7, 20, 9), IntRect(-1000005, -999993, 1000020, 1000009)},
        // Kept inside int32 instead of wrapping.
        {IntRect(INT32_MIN + 10, 0, INT32_MAX - 10, 1), IntRect(INT32_MIN, -1000000, INT32_MAX, 1000001)},
    };
    Vorlen vorlen;
    FilterParameters none;
    for (Case const& c : cases) {
        IntRect out;
        vorlen.OutputAreaDesired(c.request, none, out);
        EXPECT_EQ(out, c.expected);
        // In the last case the width is 2^32 - 1, which would wrap to -1 in 32 bits. The area must
        // still not count as empty.
        EXPECT_FALSE(out.IsEmpty());
    }
}

// The ASSERT macros return from this helper alone, so the calling test goes on with the next
// pipeline. They guard the null pointer and the stage count before either is relied on.
template <typename T>
void ExpectFourStages(VorlenRenderPipeline<T>* pipeline, Filter* filter)
{
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->filter, filter);
    ASSERT_EQ(pipeline->stages.size(), 4u);
    // The order is part of the contract, because stages are reached by index; the vignette tests
    // take stage 3. The casts also check that each stage was made for the pipeline's own sample
    // type.
    EXPECT_NE(dynamic_cast<SetupRenderStage<T>*>(pipeline->stages[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<GenerateDepthMapRenderStage<T>*>(pipeline->stages[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<BlurRenderStage<T>*>(pipeline->stages[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<VignetteRenderStage<T>*>(pipeline->stages[3].get()), nullptr);
    for (auto const& stage : pipeline->stages)
        EXPECT_EQ(stage->pipeline, pipeline);
    EXPECT_GE(pipeline->baseRandomSeed, 0);
    EXPECT_LE(pipeline->baseRandomSeed, 999);
    // A new pipeline must carry nothing over: no planes, no depth map, no regions, and -1 for no
    // active region.
    EXPECT_TRUE(pipeline->shared.planes.empty());
    EXPECT_FALSE(pipeline->shared.depthMap);
    EXPECT_EQ(pipeline->shared.blurRegions.GetRegionCount(), 0);
    EXPECT_EQ(pipeline->shared.blurRegions.activeRegion, -1);
    EXPECT_TRUE(pipeline->shared.focusCenterSums.empty());
}

TEST(VorlenFilter, OwnsThreeFourStagePipelines)
{
    Vorlen vorlen;
    ExpectFourStages(vorlen.Get8BitRenderPipeline(), &vorlen);
    ExpectFourStages(vorlen.Get16BitRenderPipeline(), &vorlen);
    ExpectFourStages(vorlen.Get32BitRenderPipeline(), &vorlen);
    // Asking through the base class must give the very same objects, so a caller that only knows
    // Filter shares the state seen through Vorlen.
    Filter& base = vorlen;
    EXPECT_EQ(base.Get8BitRenderPipeline(), vorlen.Get8BitRenderPipeline());
    EXPECT_EQ(base.Get16BitRenderPipeline(), vorlen.Get16BitRenderPipeline());
}

TEST(VorlenFilter, TheFilterObjectMakesAVorlenForIndexZero)
{
    // The factory is set globally, and CreateGeneralFilter depends on it to build the filter. It
    // is taken out again at the end so that later tests in the same process do not find it.
    InstallVorlenFilterFactory();
    FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, IntRect(0, 0, 4, 4));
    IGeneralFilter* object = CreateGeneralFilter(&host, 0);
    ASSERT_NE(object, nullptr);
    auto* general = static_cast<GeneralFilter*>(object);
    EXPECT_NE(dynamic_cast<Vorlen*>(general->filter.get()), nullptr);
    EXPECT_EQ(general->filter->filterIndex, 0);
    EXPECT_EQ(general->currentParameters.map.size(), 36);
    EXPECT_EQ(general->currentParameters.GetParameter<int>(VorlenKeys::Amount), 20);
    DeleteGeneralFilter(object);

    // Only index 0 has a filter; another index gives null instead of an object without one.
    EXPECT_EQ(CreateGeneralFilter(&host, 1), nullptr);
    GeneralFilter::SetFilterFactory(nullptr);
}

TEST(VorlenParameters, NumbersFromOutsideAreBroughtIntoTheirControlsRange)
{
    // stored is a QVariant, so a case can hold text where a number is expected, as a loaded
    // setting might.
    struct Case { int key; QVariant stored; int expected; };
    // Amounts stop at the ends of their range, while the rotation wraps: 725 - 2 x 360 = 5 and -90
    // + 360 = 270. Text that is a number is converted, and text that is not counts as 0. Keys that
    // hold a code pass unchanged, even with an unknown value such as 7.
    const Case cases[] = {
        {VorlenKeys::Amount, -5, 0},
        {VorlenKeys::Amount, 250, 100},
        {VorlenKeys::Amount, 55, 55},
        {VorlenKeys::Zoom, -25, 0}, // would make the stretch 0
        {VorlenKeys::Zoom, 101, 100},
        {VorlenKeys::Creamy, -300, -100},
        {VorlenKeys::Creamy, QStringLiteral("40"), 40},
        {VorlenKeys::Creamy, QStringLiteral("soft"), 0},
        {VorlenKeys::SmoothBlending, 1000, 100},
        {VorlenKeys::SharpenSelectionEdge, -1, 0},
        {VorlenKeys::VignetteColorIntensity, -101, -100},
        {VorlenKeys::ApertureRotation, 360, 0}, // an angle turns round
        {VorlenKeys::ApertureRotation, -90, 270},
        {VorlenKeys::ApertureRotation, 725, 5},
        {VorlenKeys::PreviewDisplayMode, 1447850084, 1447850084}, // a code, not a number
        {VorlenKeys::VignetteShape, 7, 7},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(FourCCText(c.key).toStdString() + " " + c.stored.toString().toStdString());
        FilterParameters p;
        p.SetParameter(c.key, c.stored);
        // Read before the clamp on purpose: GetVorlenInt has to limit the value on its own while
        // the map still holds the raw one. The plain read after the clamp then shows that the
        // limited value was written back.
        EXPECT_EQ(GetVorlenInt(p, c.key), c.expected);
        ClampVorlenParameters(p);
        EXPECT_EQ(p.GetParameter<int>(c.key), c.expected);
    }

    // Clamping must not insert defaults for keys that are missing, and a text parameter is left as
    // it is even when it looks like a number.
    FilterParameters only;
    only.SetParameter(VorlenKeys::BlurRegions, QStringLiteral("0"));
    ClampVorlenParameters(only);
    EXPECT_EQ(only.map.size(), 1) << "absent keys stay absent";
    EXPECT_EQ(only.GetParameter<QString>(VorlenKeys::BlurRegions), QStringLiteral("0"));
}

} // namespace
