/*
 * Turns an aperture id into a grey thumbnail and a display name, and puts the built-in ids ahead
 * of those the base selector lists. GetImage takes the filter's current parameters and passes them
 * to RenderThumbnail, which brings a copy into range, sets up a kernel generator from it,
 * rasterizes a float plane and converts that to bytes. One table of ids and names feeds both the
 * id list and the name lookup.
 */
#include "ui/controls/KernelControl.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "filter/GeneralFilter.h"
#include "vorlen/VorlenParameters.h"

namespace {

struct ShapeName
{
    // An address rather than a copy, so the table can be set up without reading the strings; they
    // are read when a control is built or a name is looked up.
    QString const* id;
    const char* name;
};

// The order here is the order of the ids in GetFactoryImageIDs. The translation context must stay
// the class name, because GetImageName looks the names up with the class's own tr.
ShapeName const kShapeNames[] = {
    {&KernelSetup::CircleID, QT_TRANSLATE_NOOP("KernelControl", "Circle")},
    {&KernelSetup::HeartsID, QT_TRANSLATE_NOOP("KernelControl", "Heart")},
    {&KernelSetup::Blades3ID, QT_TRANSLATE_NOOP("KernelControl", "3 Blades")},
    {&KernelSetup::Blades4ID, QT_TRANSLATE_NOOP("KernelControl", "4 Blades")},
    {&KernelSetup::Blades5ID, QT_TRANSLATE_NOOP("KernelControl", "5 Blades")},
    {&KernelSetup::Blades6ID, QT_TRANSLATE_NOOP("KernelControl", "6 Blades")},
    {&KernelSetup::Blades7ID, QT_TRANSLATE_NOOP("KernelControl", "7 Blades")},
    {&KernelSetup::Blades8ID, QT_TRANSLATE_NOOP("KernelControl", "8 Blades")},
    {&KernelSetup::Blades9ID, QT_TRANSLATE_NOOP("KernelControl", "9 Blades")},
    {&KernelSetup::Blades10ID, QT_TRANSLATE_NOOP("KernelControl", "10 Blades")},
    {&KernelSetup::Blades11ID, QT_TRANSLATE_NOOP("KernelControl", "11 Blades")},
};

} // namespace

KernelControl::KernelControl(int key, QString const& label, QString const& toolTip, QSize imageSize,
                             QWidget* companion, QWidget* parent)
    : BaseImageSelector(key, label, toolTip, imageSize, companion, parent)
{
    for (ShapeName const& shape : kShapeNames)
        builtInIDs.append(*shape.id);
}

KernelControl::~KernelControl() = default;

bool KernelControl::IsInternalShape(QString const& id)
{
    return id.startsWith(QLatin1String("Internal"));
}

float KernelControl::ThumbnailRadius(QSize size, int creamy)
{
    // The halving is done in whole numbers, and 2 pixels are kept free at the edge: 64 x 48 gives
    // 48 / 2 - 2 = 22.
    float radius = float(std::min(size.width(), size.height()) / 2 - 2);
    const float q = float(creamy) * 0.01f;
    // At 64 x 64 the radius starts at 30; Creamy 50 shrinks it to 30 - 0.3 * 0.5 * 30 = 25.5 and
    // Creamy 100 to 21, while a negative Creamy keeps 30.
    if (q >= 0.0f)
        radius = radius - 0.3f * q * radius;
    return radius;
}

boost::shared_ptr<Image<unsigned char>> KernelControl::RenderThumbnail(QString const& id, QSize size,
                                                                       FilterParameters const& parameters)
{
    // Ids without the "Internal" prefix and empty sizes get a one-pixel image, so the caller
    // receives an image and not a null pointer.
    if (!IsInternalShape(id) || size.width() < 1 || size.height() < 1) {
        auto dot = boost::make_shared<Image<unsigned char>>(PixelOrganization::Make(ColorSpace_RGB, 1, false),
                                                            IntRect(0, 0, 1, 1));
        *dot->Data() = 0;
        return dot;
    }
    // Stored parameters come from files and hosts: draw them in range. A
    // Creamy that is not a number counts as 0.
    FilterParameters inRange(parameters);
    // A missing Creamy has no Int type either, so it also becomes 0. This comes before the clamp
    // and before the radius, which both depend on the value.
    if (parameters.map.value(VorlenKeys::Creamy).metaType().id() != QMetaType::Int)
        inRange.SetParameter(VorlenKeys::Creamy, 0);
    ClampVorlenParameters(inRange);
    const int creamy = inRange.GetParameter<int>(VorlenKeys::Creamy);

    KernelGenerator generator;
    generator.Clear();
    KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(id, inRange, ThumbnailRadius(size, creamy),
                                                                       generator);
    const IntRect area(0, 0, size.width(), size.height());
    SingleChannelImage<float> plane(area);
    generator.Rasterize(0.0f, 0.0f, 0.0f, plane);

    auto picture = boost::make_shared<Image<unsigned char>>(PixelOrganization::Make(ColorSpace_Gray, 1, false), area);
    for (int y = 0; y < area.bottom; ++y) {
        float const* in = plane.PixelAt(0, y);
        unsigned char* out = picture->PixelAt(0, y);
        for (int x = 0; x < area.right; ++x) {
            const float v = in[x];
            // Values are cut to 0..1 before scaling, since a byte would wrap outside that range.
            // The fraction is dropped: 0.5 gives 127 and 1.7 gives 255.
            out[x] = v < 0.0f ? 0 : (unsigned char)(int)(std::min(v, 1.0f) * 255.0f);
        }
    }
    return picture;
}

boost::shared_ptr<Image<unsigned char>> KernelControl::GetImage(QString id)
{
    // Used while no filter is attached, so a thumbnail can still be drawn.
    static const FilterParameters none;
    return RenderThumbnail(id, ImageSize(), pGenFilter ? pGenFilter->currentParameters : none);
}

QString KernelControl::GetImageFileName(QString id)
{
    const QStringList parts = id.split(QLatin1Char('&'));
    // Only an id of exactly two parts names a file: "a&b.png" gives "b.png", while an id with no
    // ampersand or with two of them gives an empty string.
    return parts.size() == 2 ? parts[1] : QString();
}

bool KernelControl::ImportImage(ImagePair const&, ImagePair&)
{
    // Reports success and leaves the destination as it was.
    return true;
}

boost::shared_ptr<Image<unsigned char>> KernelControl::GetThumbnail(QString, QSize)
{
    return {};
}

QString KernelControl::GetStorageFolderName()
{
    return QStringLiteral("Kernel Shapes");
}

QString KernelControl::GetImageName(QString id)
{
    for (ShapeName const& shape : kShapeNames)
        if (*shape.id == id)
            return tr(shape.name);
    // An id outside the table is shown as it stands.
    return id;
}

QStringList KernelControl::GetFactoryImageIDs()
{
    return builtInIDs + BaseImageSelector::GetFactoryImageIDs();
}
