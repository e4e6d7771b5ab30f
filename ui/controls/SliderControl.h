#pragma once
// Slider controls: a slider that paints its own caption above the groove,
// with a number field to its right. Every move reports the value at once;
// the release of the slider and the end of an edit in the field close an
// undo step.
#include <QSlider>
#include <QString>

#include "ui/controls/ParameterControl.h"

class IntSpinBox;
class QHBoxLayout;

// The slider itself. Ranges symmetric about 0 get a centre line and snap to
// 0 near it; a click puts the handle under the pointer; a double-click resets
// to 0 (clamped); the wheel is left to the enclosing widgets.
class CustomSlider : public QSlider
{
    Q_OBJECT

public:
    explicit CustomSlider(QString const& caption, QWidget* parent = nullptr);

    QString Caption() const { return caption; }
    bool IsSymmetric() const { return minimum() + maximum() == 0; }
    QSize sizeHint() const override;

signals:
    void AddUndoStep();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QString caption;
};

class SliderControl : public ParameterControl
{
    Q_OBJECT

public:
    QVector<int> GetKeys() const override { return {key}; }

    CustomSlider* Slider() const { return slider; }

public slots:
    virtual void OnSliderValueChanged(int value);
    virtual void EmitUndoStep();

signals:
    void AddUndoStep();

protected:
    SliderControl(int key, QString const& caption, QString const& toolTip, QWidget* parent = nullptr);
    void wheelEvent(QWheelEvent* event) override;

    int key;
    CustomSlider* slider = nullptr;
    QWidget* numberField = nullptr;
    QHBoxLayout* layout = nullptr;
};

class IntSliderControl : public SliderControl
{
    Q_OBJECT

public:
    IntSliderControl(int key, QString const& caption, QString const& toolTip, int minimum, int maximum,
                     QWidget* parent = nullptr);

    IntSpinBox* NumberField() const;
    int Minimum() const { return minimum; }
    int Maximum() const { return maximum; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void OnSliderValueChanged(int value) override;
    void onSpinBoxChanged(int value);
    void partialChange(QString const& text);

private:
    int minimum;
    int maximum;
};
