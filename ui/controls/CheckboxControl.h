#pragma once
// One boolean parameter as a labelled check box. A click reports the new
// value (through the box's state change) and then the end of the edit; a value
// shown with SetValueWithKey that changes the box also reports the value,
// never an undo step.
#include "ui/controls/ParameterControl.h"

class QCheckBox;

class CheckboxControl : public ParameterControl
{
    Q_OBJECT

public:
    CheckboxControl(int key, QString const& label, QString const& toolTip, QWidget* parent = nullptr);
    ~CheckboxControl() override;

    QVector<int> GetKeys() const override { return {key}; }
    QCheckBox* Box() const { return checkBox; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    virtual void OnCheckboxStateChanged(int state);
    virtual void OnClicked(bool val);

signals:
    void AddUndoStep();

private:
    int key;
    QCheckBox* checkBox;
};
