/*
 * Maps a check box to a boolean parameter: its state change carries the value and its click ends
 * the edit.
 */
#include "ui/controls/CheckboxControl.h"

#include <QCheckBox>
#include <QVBoxLayout>

CheckboxControl::CheckboxControl(int key, QString const& label, QString const& toolTip, QWidget* parent)
    : ParameterControl(parent), key(key), checkBox(new QCheckBox(label, this))
{
    setToolTip(toolTip);
    connect(checkBox, &QCheckBox::stateChanged, this, &CheckboxControl::OnCheckboxStateChanged);
    connect(checkBox, &QCheckBox::clicked, this, &CheckboxControl::OnClicked);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkBox);
}

CheckboxControl::~CheckboxControl() = default;

void CheckboxControl::SetValueWithKey(int in_key, QVariant val)
{
    // setChecked raises stateChanged only when the state differs, and does not raise clicked.
    if (in_key == key)
        checkBox->setChecked(val.toBool());
}

void CheckboxControl::OnCheckboxStateChanged(int state)
{
    // Qt's state is 0 only for an unchecked box.
    emit ValueChanged(key, QVariant(state != 0));
}

void CheckboxControl::OnClicked(bool)
{
    emit AddUndoStep();
}
