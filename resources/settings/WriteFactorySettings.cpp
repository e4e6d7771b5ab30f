// Writes the factory setting files that ship with the product into the
// folder given as the only argument: "Factory Default" (the filter's
// defaults) and the presets a photographer reaches for first, each the
// defaults with a few values changed, in the setting writer's own format.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QVariantMap>

#include "filter/GeneralFilter.h"
#include "filter/Filter.h"
#include "filter/settings/SettingFileName.h"
#include "filter/settings/XMLSettingWriter.h"
#include "image/pixels/HostMemory.h"
#include "image/regions/FocusRegions.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

// This command-line tool has no host to supply memory, so the host allocation functions are
// defined here over the C heap. A failed request gives null, as malloc does.
void* host_malloc(size_t bytes)
{
    return std::malloc(bytes);
}

// Must stay the counterpart of host_malloc: a block from std::malloc may be released only by
// std::free.
void host_free(void* memory)
{
    std::free(memory);
}

namespace {

using namespace VorlenKeys;

// One row of the table below. The texts are UTF-8 literals that main converts, and the category
// may be empty, as it is for Factory Default. change receives parameters already filled with the
// filter's defaults, so it sets only what differs.
struct Preset
{
    char const* category;
    char const* name;
    char const* description;
    std::function<void(FilterParametersMap&)> change;
};

// One radial region at the centre, or a horizontal band across the middle.
QString CentreRegion(float radius, float feather)
{
    // The region is created by MultipleRegions and then edited in its text form, so the pieces not
    // assigned below keep the values that class gave them.
    MultipleRegions regions;
    regions.AddRegion(kRegionTypeRadial);
    // count, active index, then type, centre x, centre y, radius x,
    // radius y, angle, feather
    QStringList pieces = regions.GetValueAsText().split(u' ');
    // Index 8 is the highest one used, so a shorter text is left unedited instead of being read
    // out of range.
    if (pieces.size() >= 9) {
        // CentreRegion(0.18f, 0.6f) puts 0.18 into both radii, pieces 5 and 6, and 0.6 into the
        // feather, piece 8. QString::number keeps six significant digits, so the float's rounding
        // error does not show in the text.
        pieces[5] = QString::number(radius);
        pieces[6] = QString::number(radius);
        pieces[8] = QString::number(feather);
        regions.SetValueWithText(pieces.join(u' '));
    }
    return regions.GetValueAsText();
}

// Uses the planar region just as AddRegion creates it, with no piece edited.
QString BandRegion()
{
    MultipleRegions regions;
    regions.AddRegion(kRegionTypePlanar);
    return regions.GetValueAsText();
}

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid. The change functions, and with them CentreRegion and BandRegion, run only when main
// calls them.
const std::vector<Preset>& Presets()
{
    static const std::vector<Preset> presets = {
        {"", "Factory Default", "The filter's own starting point: a gentle round blur around a sharp centre.",
         [](FilterParametersMap&) {}},
        {"Portrait", "Soft Round Background",
         "A sharp subject in the middle of the frame against a soft, creamy background with round highlights.",
         [](FilterParametersMap& p) {
             p.SetParameter(Amount, 45);
             p.SetParameter(Creamy, 40);
             p.SetParameter(SmoothBlending, 40);
             p.SetParameter(BlurRegions, CentreRegion(0.18f, 0.6f));
         }},
        {"Landscape", "Tilt-Shift Band",
         "A sharp horizontal band across the middle with growing blur above and below: the miniature look.",
         [](FilterParametersMap& p) {
             p.SetParameter(Amount, 60);
             p.SetParameter(SmoothBlending, 30);
             p.SetParameter(BlurRegions, BandRegion());
         }},
        {"Bokeh", "Six-Blade Bokeh with Highlights",
         "Strong blur through a six-blade aperture with bright, well-defined highlights.",
         [](FilterParametersMap& p) {
             p.SetParameter(Amount, 70);
             p.SetParameter(ApertureShape, QStringLiteral("Internal&6 Blades"));
             p.SetParameter(ApertureCurvature, 20);
             p.SetParameter(ApertureRotation, 15);
             p.SetParameter(HighlightThreshold, 70);
             p.SetParameter(HighlightBoost, 60);
         }},
        {"Vignette", "Vignette Only", "No blur: a natural lens vignette that darkens the corners.",
         [](FilterParametersMap& p) {
             // A value that is not set here stays at the filter's default, so having no blur takes
             // an explicit 0.
             p.SetParameter(Amount, 0);
             p.SetParameter(VignetteShape, VorlenValues::VignetteNatural);
             p.SetParameter(VignetteColor, QStringLiteral("RGB: 0 0 0 "));
             p.SetParameter(VignetteColorIntensity, 60);
             p.SetParameter(VignetteSize, 70);
             p.SetParameter(VignetteFeather, 70);
         }},
    };
    return presets;
}

} // namespace

// Returns 0 when every preset was written, 1 when the folder or a file cannot be made, and 2 for a
// wrong argument count. The first failure ends the run, and files written before it remain.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: WriteFactorySettings <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "WriteFactorySettings: cannot make %s\n", argv[1]);
        return 1;
    }
    InstallVorlenFilterFactory();
    const boost::shared_ptr<Filter> filter = GeneralFilter::CreateFilter(0);
    // The filter has to exist before the writer, whose identity includes the filter's internal
    // name. Both serve all the presets.
    XMLSettingWriter writer(SettingFileIdentity{QStringLiteral("Vorlen 2"), filter->GetInternalFilterName()});
    for (Preset const& preset : Presets()) {
        // Each preset starts from a new map, so no value leaks from one to the next. The defaults
        // go in before change, which overrides some of them.
        FilterParametersMap parameters;
        filter->InitializeParameters(parameters);
        preset.change(parameters);
        // Clamping comes after change so that the values typed into the table pass through it too.
        ClampVorlenParameters(parameters);
        const QString category = QString::fromUtf8(preset.category);
        const QString name = QString::fromUtf8(preset.name);
        parameters.SetParameter(ParameterKeys::SettingName, name);
        parameters.SetParameter(ParameterKeys::SettingCategory, category);
        const QString description = QString::fromUtf8(preset.description);
        parameters.SetParameter(ParameterKeys::SettingDescription, description);
        // A setting names itself in its languages; English is every
        // reader's fallback.
        const QString english = QStringLiteral("en_US");
        parameters.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{english, name}});
        parameters.SetParameter(ParameterKeys::LocalizedCategories, QVariantMap{{english, category}});
        parameters.SetParameter(ParameterKeys::LocalizedDescriptions, QVariantMap{{english, description}});
        parameters.SetParameter(ParameterKeys::UserSetting, false);
        // The path depends on category and name alone, so each preset needs its own pair; two with
        // the same pair would share one file.
        const QString path = folder.filePath(SettingFileNameFromCategoryAndName(category, name));
        if (!writer.WriteSettingsToFile(path, parameters)) {
            std::fprintf(stderr, "WriteFactorySettings: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
