/*
 * Checks what a filter registers, which parameters it starts with and how it answers when it
 * overrides no more than it must. Two small filters drive the tests: one takes its new-layer
 * answers from the constructor and adds a key of its own, the other leaves the base class defaults
 * in place. Registrations go into a registry shared by the process, so the fixture replaces it
 * around its tests and the table-driven test replaces it again per case. The remaining tests look
 * at parameter maps and return values and need no such reset.
 */
#include <gtest/gtest.h>

#include "filter/Filter.h"
#include "filter/RenderPipeline.h"
#include "filter/base/ParameterTypeRegistry.h"

namespace {

// A filter that answers only what a derived filter must, with the new-layer
// answers settable.
class TestFilter : public Filter
{
public:
    TestFilter(int layerSupport, bool intensity) : layerSupport(layerSupport), intensity(intensity) {}

    const char* GetFilterUniqueString() const override { return "test.filter"; }
    void RegisterParameterTypes() override
    {
        // This key accounts for the 1 in the expected counts below; the framework's keys come from
        // the base class call that follows.
        ParameterTypeRegistry::single.AddParameter(FourCC("TSa1"), QMetaType::Int, "Amount");
        RegisterFrameworkParameterTypes();
    }
    QString GetInternalFilterName() const override { return "Test"; }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return &pipeline8; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return &pipeline16; }
    QString GetPreviousUserSettingPath() override { return QString(); }
    int GetOutputLayerSupport() const override { return layerSupport; }
    bool OutputIntensityEnabled() const override { return intensity; }

    int layerSupport;
    bool intensity;
    // Both pipelines are members and get a pointer to this filter, so what the getters return
    // stays valid just as long as the filter does.
    RenderPipeline<unsigned char> pipeline8{this};
    RenderPipeline<unsigned short> pipeline16{this};
};

// A filter that answers nothing but what it must.
class PlainFilter : public Filter
{
public:
    const char* GetFilterUniqueString() const override { return "plain"; }
    void RegisterParameterTypes() override { RegisterFrameworkParameterTypes(); }
    QString GetInternalFilterName() const override { return "Plain"; }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return nullptr; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath() override { return QString(); }
};

// The registry is process-wide and keeps registrations: each test starts
// from a fresh one.
class FilterRegistration : public ::testing::Test
{
protected:
    void SetUp() override { ParameterTypeRegistry::single = ParameterTypeRegistry(); }
    // The same reset afterwards keeps this test's keys from reaching tests outside the fixture.
    void TearDown() override { ParameterTypeRegistry::single = ParameterTypeRegistry(); }
};

} // namespace

TEST_F(FilterRegistration, RegistersFrameworkKeysAfterItsOwn)
{
    // The last two fields are the keys expected from a pair of answers: support 4 with intensity
    // gives NLnl and Intn, support 4 alone gives NLnl, and support 0 gives neither.
    struct Case { int layerSupport; bool intensity; bool newLayer; bool outputIntensity; };
    const Case cases[] = {
        {0, false, false, false},
        {0, true, false, false}, // intensity without new-layer support registers nothing
        {4, false, true, false},
        {4, true, true, true},
    };
    for (Case const& c : cases) {
        // SetUp runs once for the whole test, so a case needs its own fresh registry to show that
        // the keys come from this filter.
        ParameterTypeRegistry::single = ParameterTypeRegistry();
        TestFilter filter(c.layerSupport, c.intensity);
        filter.RegisterParameterTypes();
        ParameterTypeRegistry const& r = ParameterTypeRegistry::single;
        SCOPED_TRACE(testing::Message() << "support " << c.layerSupport << " intensity " << c.intensity);
        EXPECT_EQ(r.IsRegistered(FourCC("NLnl")), c.newLayer);
        EXPECT_EQ(r.IsRegistered(FourCC("Intn")), c.outputIntensity);
        EXPECT_EQ(r.GetTypeForKey(FourCC("TSa1")), int(QMetaType::Int));
        // One key of the filter's own, eight setting keys and the optional ones: 9 without
        // new-layer support, 10 with it, 11 with intensity as well.
        EXPECT_EQ(r.RegisteredKeys().size(), 1 + 8 + int(c.newLayer) + int(c.outputIntensity));
        if (c.newLayer) {
            EXPECT_EQ(r.GetTypeForKey(FourCC("NLnl")), int(QMetaType::Bool));
            EXPECT_EQ(r.GetDescriptionForKey(FourCC("NLnl")), QString("Create New Layer"));
        }
        if (c.outputIntensity) {
            EXPECT_EQ(r.GetTypeForKey(FourCC("Intn")), int(QMetaType::Int));
            EXPECT_EQ(r.GetDescriptionForKey(FourCC("Intn")), QString("Output Intensity"));
        }
        struct Key { const char* code; int type; };
        const Key keys[] = {
            {"SEna", QMetaType::QString}, {"SEca", QMetaType::QString}, {"SEde", QMetaType::QString},
            {"SEus", QMetaType::Bool}, {"SEmo", QMetaType::Bool}, {"SEls", QMetaType::QVariantMap},
            {"SElc", QMetaType::QVariantMap}, {"SEld", QMetaType::QVariantMap},
        };
        for (Key const& k : keys) {
            // Packs the characters at run time, the first in the highest byte, so that the codes
            // can sit in the table as text: SEna becomes 0x53456E61. The characters are ASCII, so
            // no sign bit disturbs the OR.
            const int key = (k.code[0] << 24) | (k.code[1] << 16) | (k.code[2] << 8) | k.code[3];
            EXPECT_EQ(r.GetTypeForKey(key), k.type) << k.code;
            EXPECT_TRUE(r.GetDescriptionForKey(key).isEmpty()) << k.code;
        }
        EXPECT_TRUE(r.unsavedKeys.isEmpty());
    }
}

TEST_F(FilterRegistration, RegisteringTwiceKeepsOneRegistration)
{
    TestFilter filter(4, true);
    filter.RegisterParameterTypes();
    filter.RegisterParameterTypes();
    // 1 + 8 + 2 keys: the second call adds none.
    EXPECT_EQ(ParameterTypeRegistry::single.RegisteredKeys().size(), 11);
}

TEST(Filter, InitialParameters)
{
    TestFilter filter(4, true);
    FilterParameters empty;
    filter.InitializeParameters(empty);
    // The eight setting keys get values although this test registers nothing. NLnl and Intn stay
    // out even for a filter that supports both.
    ASSERT_EQ(empty.map.size(), 8);
    EXPECT_EQ(empty.map.value(FourCC("SEus")), QVariant(false));
    EXPECT_EQ(empty.map.value(FourCC("SEmo")), QVariant(false));
    for (const char* text : {"SEna", "SEca", "SEde"}) {
        const int key = (text[0] << 24) | (text[1] << 16) | (text[2] << 8) | text[3];
        // A missing key would also read as an empty string, so the stored type is checked besides
        // the text.
        EXPECT_EQ(empty.map.value(key).metaType().id(), QMetaType::QString) << text;
        EXPECT_TRUE(empty.map.value(key).toString().isEmpty()) << text;
    }
    for (int key : {FourCC("SEls"), FourCC("SElc"), FourCC("SEld")}) {
        EXPECT_EQ(empty.map.value(key).metaType().id(), QMetaType::QVariantMap);
        EXPECT_TRUE(empty.map.value(key).toMap().isEmpty());
    }
    EXPECT_FALSE(empty.map.contains(FourCC("NLnl")));
    EXPECT_FALSE(empty.map.contains(FourCC("Intn")));

    // Other keys stay; the setting keys are reset.
    FilterParametersMap used;
    used.SetParameter(FourCC("TSa1"), 42);
    used.SetParameter(FourCC("SEna"), QString("Soft"));
    used.SetParameter(FourCC("SEmo"), true);
    filter.InitializeParameters(used);
    // Eight setting keys plus TSa1; SEna and SEmo were already among the eight and are
    // overwritten.
    EXPECT_EQ(used.map.size(), 9);
    EXPECT_EQ(used.GetParameter<int>(FourCC("TSa1")), 42);
    EXPECT_EQ(used.GetParameter<QString>(FourCC("SEna")), QString());
    EXPECT_FALSE(used.GetParameter<bool>(FourCC("SEmo")));
}

TEST(Filter, DefaultAnswers)
{
    PlainFilter f;
    EXPECT_FALSE(f.Draws_Outside());
    EXPECT_FALSE(f.Requires_Explicit_Selection());
    EXPECT_TRUE(f.Requires_Shape());
    EXPECT_FALSE(f.Support_AutoSelecting());
    EXPECT_TRUE(f.Supports_CMYK());
    EXPECT_TRUE(f.Supports_Grayscale());
    EXPECT_TRUE(f.PreviewChannelPorts());
    EXPECT_EQ(f.MethodToDivideThreadBlocks(), 0);
    EXPECT_TRUE(f.Supports_Scripting());
    EXPECT_EQ(f.GetPreviewStartHint(), 3);
    EXPECT_EQ(f.GetOutputLayerSupport(), 0);
    EXPECT_FALSE(f.OutputIntensityEnabled());
    EXPECT_EQ(f.GetMinimumSelectionSize(), Vector2<int>(0, 0));
    EXPECT_FALSE(f.HasInPreviewControls());
    EXPECT_EQ(f.filterIndex, 0);
    EXPECT_EQ(f.lastRenderParameters.map.size(), 3);

    FilterParameters p;
    IntRect area(1, 2, 3, 4);
    // The area is passed by reference, so the test checks both the answer and that the rectangle
    // comes back unchanged.
    EXPECT_FALSE(f.Require_PreRenderFrame_Input_Image(true, p, p, area));
    EXPECT_EQ(area, IntRect(1, 2, 3, 4));

    const IntRect requests[] = {IntRect(-5, 3, 100, 70), IntRect(), IntRect(4, 4, 4, 9)};
    for (IntRect const& request : requests) {
        // The output starts at a value none of the requests has, so a call that left it alone
        // would fail. The requests include a negative corner, a default rectangle and one of zero
        // width.
        IntRect out(9, 9, 9, 9);
        f.OutputAreaDesired(request, p, out);
        EXPECT_EQ(out, request);
    }
}
