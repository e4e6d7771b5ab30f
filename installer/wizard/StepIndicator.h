#pragma once
// One entry of the wizard's column of steps: a dot and a label, highlighted
// while its step is shown.
#include <QPixmap>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

class StepIndicator {
public:
    StepIndicator();
    ~StepIndicator();
    int Height() const;
    // Puts the indicator's view at point (x, y) of parent, as wide as the parent.
    void PlaceInParentView(QWidget* parent, int x, int y);
    void SetText(QString const& text);
    void SetCurrentStep(bool current);
    QWidget* View() const { return stepIndicatorView; }
    QLabel* Label() const { return label; }
    bool IsCurrent() const { return current; }

    // The two dots, drawn for the current device pixel ratio.
    static QPixmap Dot(bool blue, qreal devicePixelRatio);

private:
    QPointer<QWidget> stepIndicatorView;
    QLabel* indicator = nullptr;
    QLabel* label = nullptr;
    bool current = false;
};
