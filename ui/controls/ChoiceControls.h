#pragma once
// Editors that are not sliders: a titled group of radio buttons for one
// enumerated parameter, the aperture rotation as a number field beside a dial
// turned with the mouse, and a combo box that leaves the wheel alone.
#include <QComboBox>
#include <QMap>

#include "ui/controls/ParameterControl.h"

class IntSpinBox;
class QGroupBox;
class QGridLayout;
class QRadioButton;

class RadioGroupControl : public ParameterControl
{
    Q_OBJECT

public:
    RadioGroupControl(int key, QString caption, QString const& toolTip, int columns, int rows,
                      QWidget* parent = nullptr);
    ~RadioGroupControl() override;

    QVector<int> GetKeys() const override { return {key}; }
    // A button for value in the first free cell, row by row; nothing when
    // every cell is taken.
    void AddPair(int value, QString const& label);

    QRadioButton* Button(int value) const { return buttons.value(value, nullptr); }
    QGroupBox* Group() const { return groupBox; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void selectionChanged(bool checked);

signals:
    void AddUndoStep();

private:
    int key;
    QMap<int, QRadioButton*> buttons;
    int columns;
    int rows;
    QGroupBox* groupBox;
    QGridLayout* grid;
};

// The dial: 0 degrees points right and angles grow counter-clockwise. A
// left-button drag follows the pointer anywhere on the screen until the next
// button release.
class RotationCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit RotationCanvas(QWidget* parent = nullptr);
    ~RotationCanvas() override;

    int Angle() const { return angle; }
    void SetAngle(int degrees);
    bool Dragging() const { return dragging; }

    // The angle, 0..359, of the pointer at the global position seen from the
    // centre; false when the pointer lies on the centre.
    bool AngleAt(QPoint const& global, int& degrees) const;

signals:
    void newRotation(int angle);
    void sendUndoStep();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakeAngleFromCursor();

    int angle = 0;
    bool dragging = false;
};

class RotationControl : public ParameterControl
{
    Q_OBJECT

public:
    RotationControl(int key, QString const& caption, QString const& toolTip, QWidget* parent = nullptr);

    QVector<int> GetKeys() const override { return {key}; }
    IntSpinBox* NumberField() const { return spinBox; }
    RotationCanvas* Dial() const { return canvas; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void onSpinBoxChanged(int value);
    void updateSpinBox(int angle);
    void EmitUndoStep();

signals:
    void AddUndoStep();

private:
    int key;
    IntSpinBox* spinBox;
    RotationCanvas* canvas;
};

class ComboNoWheel : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboNoWheel(QWidget* parent = nullptr) : QComboBox(parent) {}

protected:
    void wheelEvent(QWheelEvent* event) override;
};
