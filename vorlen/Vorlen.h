#pragma once
// The product's filter: its 27 parameters with their types, names and
// defaults, its capability answers, the output a request needs, the folder of
// the earlier release's settings, and the three render pipelines (8-bit and
// 16-bit for the hosts, float for completeness) that it owns for its life.
#include <QString>

#include "filter/Filter.h"
#include "vorlen/VorlenRenderPipeline.h"

class Vorlen : public Filter
{
public:
    // Builds the 8-bit, the 16-bit and the float pipeline, in that order.
    Vorlen();
    ~Vorlen() override;

    bool Draws_Outside() const override { return true; }
    bool Requires_Shape() const override { return false; }
    bool Supports_Grayscale() const override { return true; }
    // 4: the output may go to a new layer.
    int GetOutputLayerSupport() const override { return 4; }

    // Exactly the framework's keys, 'NLnl' false and every product default:
    // 36 entries.
    void InitializeParameters(FilterParameters& parameters) override;
    // The request grown by 1,000,000 pixels on every side (kept inside the
    // int32 range): the driver clips it to the layer, so the whole layer is
    // rendered whatever the selection.
    void OutputAreaDesired(IntRect const& request, FilterParameters const& parameters, IntRect& out) override;
    const char* GetFilterUniqueString() const override { return "Morvane Vorlen 2"; }
    // The 27 product keys in table order ('VLpm' also on the never-saved
    // list), then the framework's.
    void RegisterParameterTypes() override;
    QString GetInternalFilterName() const override { return QStringLiteral("Vorlen"); }
    VorlenRenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return &pipeline8; }
    VorlenRenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return &pipeline16; }
    // Reads a setting of the earlier release over this filter's defaults and
    // converts its values to their current meaning.
    bool UpdateSetting(QString const& settingText, FilterParametersMap& map, QString& errors) override;
    // The user's application-data folder followed by "/Morvane/Vorlen/Vorlen/";
    // empty when there is no user folder.
    QString GetPreviousUserSettingPath() override;
    bool HasInPreviewControls() override { return true; }
    // The float pipeline; no driver asks for it.
    virtual VorlenRenderPipeline<float>* Get32BitRenderPipeline() { return &pipeline32; }

    // The default text of 'VLre' and 'VLvp': one radial region at the
    // centre, active.
    static QString DefaultRegionsText();

private:
    VorlenRenderPipeline<unsigned char> pipeline8;
    VorlenRenderPipeline<unsigned short> pipeline16;
    VorlenRenderPipeline<float> pipeline32;
};

// Makes the filter object create a Vorlen for filter index 0 (and no filter
// for any other index). Each host deliverable calls it once at start-up.
void InstallVorlenFilterFactory();
