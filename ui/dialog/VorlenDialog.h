#pragma once
// The lens-blur filter's dialog: the filter dialog with the "Vorlen" and
// "Vignette" tabs, one control per parameter the user edits, the two region
// editors drawn over the preview (the focus regions and the custom vignette
// region), the rules that enable controls from the current values, and the
// choice of the region editor shown over the preview by tab, tool and
// vignette shape.
#include <QVariant>

#include "ui/dialog/FilterDialog.h"

class InPreviewRegionsControl;

class VorlenDialog : public FilterDialog
{
    Q_OBJECT

public:
    // Builds no controls: Init() builds them through InitParameterControls().
    explicit VorlenDialog(QWidget* parent);
    ~VorlenDialog() override;

    // The tab column is 317 pixels wide.
    int GetTabAreaWidth() override;

    // Null until the controls are built.
    InPreviewRegionsControl* BlurRegionsEditor() const { return blurRegionsControl; }
    InPreviewRegionsControl* VignetteRegionsEditor() const { return vignetteRegionsControl; }

public slots:
    // Shows the focus regions over the preview on every tab but "Vignette",
    // and there only while the vignette follows them; the custom vignette
    // region only on "Vignette" with the shape "Custom Region"; nothing with
    // another tool than the in-preview tool.
    void ManageinPreviewControlVisibility() override;

protected:
    void InitParameterControls() override;
    // The enable rules; every rule reads the current parameters.
    void UpdateUIState(int key, QVariant value) override;

private:
    InPreviewRegionsControl* blurRegionsControl = nullptr;
    InPreviewRegionsControl* vignetteRegionsControl = nullptr;
};

// Installs the framework's dialog factory: a VorlenDialog for the product's
// filter (index 0), a plain FilterDialog for any other index, each made ready
// by FilterDialog::Init().
void InstallVorlenDialogFactory();
