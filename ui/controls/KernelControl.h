#pragma once
// The "Aperture Shape" selector: the eleven built-in aperture ids, their
// translated names, and a thumbnail of each drawn by the engine's own kernel
// code from the current Creamy, curvature and rotation, so the picture shows
// the aperture the blur will use.
#include "ui/controls/BaseImageSelector.h"
#include "vorlen/kernel/KernelSetup.h"

class KernelControl : public BaseImageSelector
{
    Q_OBJECT

public:
    KernelControl(int key, QString const& label, QString const& toolTip, QSize imageSize,
                  QWidget* companion = nullptr, QWidget* parent = nullptr);
    ~KernelControl() override;

    // The engine's built-in ids and its set-up from parameters.
    static inline QString const& CircleID = KernelSetup::CircleID;
    static inline QString const& HeartsID = KernelSetup::HeartsID;
    static inline QString const& Blades3ID = KernelSetup::Blades3ID;
    static inline QString const& Blades4ID = KernelSetup::Blades4ID;
    static inline QString const& Blades5ID = KernelSetup::Blades5ID;
    static inline QString const& Blades6ID = KernelSetup::Blades6ID;
    static inline QString const& Blades7ID = KernelSetup::Blades7ID;
    static inline QString const& Blades8ID = KernelSetup::Blades8ID;
    static inline QString const& Blades9ID = KernelSetup::Blades9ID;
    static inline QString const& Blades10ID = KernelSetup::Blades10ID;
    static inline QString const& Blades11ID = KernelSetup::Blades11ID;
    static void InitializeKernelGeneratorForInternallyGeneratedKernels(QString const& id,
                                                                      FilterParameters const& parameters,
                                                                      float maxRadius, KernelGenerator& generator)
    {
        KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(id, parameters, maxRadius, generator);
    }

    // True for ids that begin with "Internal".
    static bool IsInternalShape(QString const& id);

    // The aperture's radius in a thumbnail of this size at Creamy value
    // creamy (-100..100): room is left for the soft rim of a positive Creamy.
    static float ThumbnailRadius(QSize size, int creamy);

    boost::shared_ptr<Image<unsigned char>> GetImage(QString id) override;
    QString GetImageFileName(QString id) override;
    bool ImportImage(ImagePair const& source, ImagePair& destination) override;
    boost::shared_ptr<Image<unsigned char>> GetThumbnail(QString id, QSize size) override;
    QString GetStorageFolderName() override;
    QString GetImageName(QString id) override;
    QStringList GetFactoryImageIDs() override;

    // The thumbnail of id at size for the parameters, without a control.
    static boost::shared_ptr<Image<unsigned char>> RenderThumbnail(QString const& id, QSize size,
                                                                   FilterParameters const& parameters);

private:
    QStringList builtInIDs;
};
