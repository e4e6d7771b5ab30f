#pragma once
// What the wizard frame asks of each step's model and controller.
#include <QString>

class QObject;
class QWidget;
class SetupController;

class SetupStepModel {
public:
    virtual ~SetupStepModel() = default;
    // A null text stands for "no text"; a model may throw while answering.
    virtual QString MainLabelText() const = 0;
    virtual QString InformativeText() const = 0;
    virtual QString StepIndicatorLabelText() const = 0;
};

class SetupStepController {
public:
    virtual ~SetupStepController() = default;
    virtual bool EnableForward() const = 0;
    virtual bool EnableBackward() const = 0;
    // Whether the step may be left in this direction (new step minus current).
    virtual bool CanProceed(int direction) = 0;
    virtual void DidEnter(SetupStepModel* model, QWidget* view, SetupController* mainController, int direction) = 0;
    virtual void DidProceed(int direction) = 0;

    // The view shown inside the step when the step swaps its own views; null
    // means the step's registered view.
    virtual QWidget* CurrentView() const { return nullptr; }
    // A step that handles a move itself by changing its own view.
    virtual bool WillBranch(int direction) const { return false; }
    virtual void ProceedInBranch(int direction) {}
    // An action from a button inside the step's view.
    virtual void ButtonPressed(QObject* sender) {}
};
