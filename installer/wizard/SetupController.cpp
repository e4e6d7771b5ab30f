/*
 * Drives the wizard: files a view, controller, model and indicator under each step number and
 * moves between them in SetCurrentStep(), which the navigation buttons reach through
 * ForwardPressed() and BackwardPressed(). A move first asks the current controller for leave, then
 * either lets it branch inside its own step or swaps the views and notifies both controllers.
 * State is changed first and announced afterwards, since listeners read the new values back
 * through the getters. AwakeFromNib() has to run before any navigation, because the step tables
 * are empty until then.
 */
#include "installer/wizard/SetupController.h"

#include <exception>

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>

#include "installer/install/InstallFilesController.h"
#include "installer/system/InstallerServices.h"
#include "installer/system/StringTable.h"
#include "installer/wizard/HostsController.h"
#include "installer/wizard/LicenseStep.h"
#include "installer/wizard/StepIndicator.h"
#include "installer/wizard/WizardViews.h"

namespace {
QString ProductName()
{
    return PlugInFilesModel::ProductName();
}
} // namespace

SetupController::SetupController(InstallerContext const& ctx, QObject* parent)
    : QObject(parent)
    , context(ctx)
{
    // The licence file is read here, so LicenseText() later works from memory.
    licenseModel = std::make_unique<LicenseModel>(context.env);
    licenseController = std::make_unique<LicenseController>(context.prompts);
    installFilesModel = std::make_unique<InstallFilesModel>(context.log);
    installFilesController = std::make_unique<InstallFilesController>(context);
    hostsModel = std::make_unique<HostsModel>(context.env);
    hostsController = std::make_unique<HostsController>(context);

    continue_string = StringTable::Text(QStringLiteral("continue"), QStringLiteral("Localizable"), QStringLiteral("can't find"));
    quit_string = StringTable::Text(QStringLiteral("quit"));
    install_again = StringTable::Text(QStringLiteral("install_again"));
    go_back = StringTable::Text(QStringLiteral("go_back"));
    finish_string = StringTable::Text(QStringLiteral("finish"));
    // These texts fit step 0 and the initial actions Next and End, so the buttons agree with their
    // labels before the first move.
    goForwardText = continue_string;
    goBackwardsText = quit_string;
}

// Defined here because destroying the unique_ptr members needs complete types, which the header
// only declares.
SetupController::~SetupController() = default;

void SetupController::Announce(QByteArray const& property)
{
    emit changed(property);
}

void SetupController::AwakeFromNib(SetupOutlets const& o)
{
    outlets = o;
    // The tables hold raw pointers to the final page's model and controller, so they are emptied
    // before those two objects are replaced.
    viewDict.clear();
    controllerDict.clear();
    modelDict.clear();
    stepIndicatorViewDict.clear();

    finalModel = std::make_unique<FinalPageModel>(*installFilesController);
    finalController = std::make_unique<FinalPageController>();
    // Each call names its step number, so the order of these calls does not affect the order of
    // the steps.
    AddStep(outlets.licenseView, licenseController.get(), licenseModel.get(), 0);
    AddStep(outlets.installFilesView, installFilesController.get(), installFilesModel.get(), 2);
    AddStep(outlets.hostsView, hostsController.get(), hostsModel.get(), 1);
    AddStep(outlets.finalView, finalController.get(), finalModel.get(), 3);

    if (outlets.dynamicView && outlets.licenseView) {
        // A widget can have only one layout, so one the window has already set is kept.
        if (!outlets.dynamicView->layout())
            new QVBoxLayout(outlets.dynamicView);
        outlets.dynamicView->layout()->setContentsMargins(0, 0, 0, 0);
        outlets.dynamicView->layout()->addWidget(outlets.licenseView);
        // AddStep() has hidden this view, and the move to step 0 below does not show it, as
        // ReplaceView() returns at once when both views are the same.
        outlets.licenseView->show();
    }
    // On the first call currentStep is already 0, so the direction is 0 and CanProceed() is not
    // asked. The call still lights the indicator, runs DidEnter() and sets up the buttons.
    SetCurrentStep(0);

    const std::vector<HostPtr> found = FoundHosts();
    // The first host found is the default choice; with none found the choice is left alone.
    if (!found.empty())
        SetChosenHost(found.front());

    // The window reloads the licence page for this name or an empty one, not for other changes.
    Announce("licenseText");
    Announce("foundHosts");
    Announce("informativeText");
    Announce("copyInProgress");
    Announce("windowTitle");
    if (outlets.mainWindow) {
        if (QScreen* screen = outlets.mainWindow->screen()) {
            QRect frame = outlets.mainWindow->frameGeometry();
            // A 760 x 500 frame on an available area of 1920 x 1040 at the origin gets its top
            // left corner at (580, 270).
            frame.moveCenter(screen->availableGeometry().center());
            outlets.mainWindow->move(frame.topLeft());
        }
    }
}

// Registers one step, replacing whatever was filed under its number. The view may be null; the
// controller and model are stored as raw pointers and must outlive the tables.
void SetupController::AddStep(QWidget* view, SetupStepController* controller, SetupStepModel* model, int step)
{
    viewDict[step] = view;
    controllerDict[step] = controller;
    modelDict[step] = model;
    if (view) {
        if (outlets.dynamicView && view->parentWidget() != outlets.dynamicView)
            view->setParent(outlets.dynamicView);
        view->hide();
    }
    auto indicator = std::make_unique<StepIndicator>();
    // Indicators are stacked by step number: at a height of 32, step 2 sits at y = 64.
    if (outlets.stepIndicatorView)
        indicator->PlaceInParentView(outlets.stepIndicatorView, 0, step * indicator->Height());
    indicator->SetText(model ? model->StepIndicatorLabelText() : QString());
    stepIndicatorViewDict[step] = std::move(indicator);
}

QWidget* SetupController::GetViewForStep(int step) const
{
    const auto found = viewDict.find(step);
    return found == viewDict.end() ? nullptr : found->second;
}

SetupStepController* SetupController::GetControllerForStep(int step) const
{
    const auto found = controllerDict.find(step);
    return found == controllerDict.end() ? nullptr : found->second;
}

SetupStepModel* SetupController::GetModelForStep(int step) const
{
    const auto found = modelDict.find(step);
    return found == modelDict.end() ? nullptr : found->second;
}

StepIndicator* SetupController::GetIndicatorForStep(int step) const
{
    const auto found = stepIndicatorViewDict.find(step);
    return found == stepIndicatorViewDict.end() ? nullptr : found->second.get();
}

// Swaps the visible view. When the parent has a layout that does not hold the old view, nothing is
// changed, not even visibility.
void SetupController::ReplaceView(QWidget* shown, QWidget* replacement)
{
    if (!shown || !replacement || shown == replacement)
        return;
    QWidget* parent = shown->parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    if (layout) {
        // Only the view the layout shows is replaced.
        if (layout->indexOf(shown) < 0)
            return;
        // The layout hands back the old item, which is ours to delete.
        delete layout->replaceWidget(shown, replacement);
    } else if (parent) {
        // Without a layout nobody positions the new view, so it takes over the old one's place and
        // size.
        replacement->setParent(parent);
        replacement->setGeometry(shown->geometry());
    }
    shown->hide();
    // Needed in both cases, since a registered view was hidden by AddStep() and setParent() hides
    // a widget too.
    replacement->show();
}

// The single entry point for moves. A refused move returns before anything is changed or
// announced; a branch keeps the step number but still refreshes the texts and buttons.
void SetupController::SetCurrentStep(int step)
{
    if (step < 0 || step > 4) {
        // A step that does not exist: a programming error, logged and ignored.
        if (context.log)
            context.log->Write(QStringLiteral("SetupController: no step %1").arg(step));
        return;
    }
    // The sign gives the way: from 0 to 1 is 1, from 3 back to 0 is -3.
    const int direction = step - currentStep;
    SetupStepController* controller = GetControllerForStep(currentStep);
    // Entering the current step again is not leaving it, so no permission is asked.
    if (step != currentStep && controller && !controller->CanProceed(direction))
        return;

    // A step that swaps its own views may have another view in the layout than the registered one.
    // ReplaceView() would not find the registered one there and would leave the old page on
    // screen.
    QWidget* shown = controller && controller->CurrentView() ? controller->CurrentView() : GetViewForStep(currentStep);
    if (controller && controller->WillBranch(direction)) {
        controller->ProceedInBranch(direction);
    } else {
        ReplaceView(shown, GetViewForStep(step));
        // Cleared before the new one is lit, so that a move to the same step ends with its
        // indicator on.
        if (StepIndicator* old = GetIndicatorForStep(currentStep))
            old->SetCurrentStep(false);
        if (StepIndicator* now = GetIndicatorForStep(step))
            now->SetCurrentStep(true);
        // Set before the callbacks, so that a move started inside them counts from the new step.
        currentStep = step;
        // Leaving comes before entering: when both are the same controller, as at start-up,
        // DidProceed() would otherwise wipe the pointers DidEnter() has just stored.
        if (controller)
            controller->DidProceed(direction);
        if (SetupStepController* entered = GetControllerForStep(step))
            entered->DidEnter(GetModelForStep(step), GetViewForStep(step), this, direction);
    }
    Announce("enableForward");
    Announce("enableBackward");
    Announce("mainLabelText");
    Announce("informativeText");
    Announce("successfulInstall");

    // The buttons of the step now current (a nested move may have changed it).
    if (currentStep == 3) {
        goBackwardsText = install_again;
        backwardAction = ButtonAction::Initial;
        goForwardText = finish_string;
        forwardAction = ButtonAction::End;
    } else {
        // Step 0 has nothing before it, so its backward button ends the program.
        goBackwardsText = currentStep == 0 ? quit_string : go_back;
        backwardAction = currentStep == 0 ? ButtonAction::End : ButtonAction::Previous;
        goForwardText = continue_string;
        forwardAction = ButtonAction::Next;
    }
    // The announcements above went out with the old button texts still in place; these two make
    // listeners fetch the new ones.
    Announce("goForwardText");
    Announce("goBackwardsText");
}

void SetupController::NextView()
{
    SetCurrentStep(currentStep + 1);
}

void SetupController::PreviousView()
{
    SetCurrentStep(currentStep - 1);
}

// Starts another installation. From step 3 this makes two moves, -3 and then 1, so step 0 is left
// through its normal check; an agreement already given is not asked for again.
void SetupController::InitialView()
{
    SetCurrentStep(0);
    SetCurrentStep(1);
}

void SetupController::RunAction(ButtonAction action)
{
    switch (action) {
    case ButtonAction::Next: NextView(); break;
    case ButtonAction::Previous: PreviousView(); break;
    case ButtonAction::Initial: InitialView(); break;
    case ButtonAction::End: emit applicationEndRequested(); break;
    }
}

void SetupController::ForwardPressed()
{
    // Checked at the press itself, so a call that arrives while the step forbids the move does
    // nothing.
    if (EnableForward())
        RunAction(forwardAction);
}

void SetupController::BackwardPressed()
{
    if (EnableBackward())
        RunAction(backwardAction);
}

void SetupController::SetChosenHost(HostPtr const& host)
{
    // Null and the host already chosen are ignored, which also avoids needless announcements.
    if (!host || host == ChosenHost())
        return;
    installFilesModel->SetChosenHost(host);
    if (outlets.foundHostsController)
        outlets.foundHostsController->SelectOnly(host);
    Announce("chosenHost");
    Announce("enableForward");
}

// Takes the choice over from the list. It writes to the model directly, because the list already
// shows the selection; an empty selection leaves the earlier choice in place.
void SetupController::HostChosen()
{
    if (!outlets.foundHostsController)
        return;
    const std::vector<HostPtr> selected = outlets.foundHostsController->SelectedHosts();
    if (!selected.empty())
        installFilesModel->SetChosenHost(selected.front());
    Announce("enableForward");
}

void SetupController::CustomHostAdded(HostPtr const& host)
{
    hostsModel->AddHostAtRuntime(host);
    // Announced before the host is chosen, so that the window can rebuild its list first;
    // SelectOnly() can mark only a host that has a row.
    Announce("foundHosts");
    SetChosenHost(host);
    // SetChosenHost() returns early for a host that is already chosen, and the rebuilt list would
    // then be left without this selection.
    if (outlets.foundHostsController)
        outlets.foundHostsController->SelectOnly(host);
}

// Passes the press to whichever step is current; a controller that does not override
// ButtonPressed() ignores it.
void SetupController::SubViewButtonPress(QObject* sender)
{
    if (SetupStepController* controller = GetControllerForStep(currentStep))
        controller->ButtonPressed(sender);
}

QString SetupController::WindowTitle() const
{
    return StringTable::Format(QStringLiteral("main_wnd_title_fmt"), ProductName());
}

QString SetupController::HideMenuText() const
{
    return StringTable::Format(QStringLiteral("hide_window_menu_fmt"), ProductName());
}

QString SetupController::QuitMenuText() const
{
    return StringTable::Format(QStringLiteral("quit_menu_fmt"), ProductName());
}

QString SetupController::AboutMenuText() const
{
    return StringTable::Format(QStringLiteral("about_menu_fmt"), ProductName());
}

QString SetupController::CustomInstallButtonText() const
{
    return StringTable::Text(QStringLiteral("custom_install_button"));
}

QFont SetupController::MainLabelFont() const
{
    QFont font = QApplication::font();
    font.setPointSize(14);
    font.setBold(true);
    return font;
}

QString SetupController::MainLabelText() const
{
    SetupStepModel* model = GetModelForStep(currentStep);
    if (!model)
        return QStringLiteral("???");
    try {
        const QString text = model->MainLabelText();
        // Only a null text is replaced; an empty one is shown as it is.
        return text.isNull() ? QStringLiteral("nil!!!") : text;
    } catch (...) {
        // The window calls this from a slot, and Qt does not support exceptions that leave a slot.
        return QStringLiteral("No text in your setup step model???");
    }
}

QString SetupController::InformativeText() const
{
    SetupStepModel* model = GetModelForStep(currentStep);
    if (!model)
        return QStringLiteral("");
    try {
        const QString text = model->InformativeText();
        return text.isNull() ? QStringLiteral("") : text;
    } catch (...) {
        return QStringLiteral("");
    }
}

QString SetupController::LicenseText() const
{
    // Null means the file could not be read or decoded, which is kept apart from an empty text.
    if (!licenseModel || licenseModel->LicenseText().isNull())
        return QStringLiteral("nil");
    try {
        QTextDocument document;
        document.setMarkdown(licenseModel->LicenseText());
        return document.toHtml();
    } catch (std::exception const& error) {
        if (context.log)
            context.log->Write(QString::fromLocal8Bit(error.what()));
        return QStringLiteral("nil");
    }
}

std::vector<HostPtr> SetupController::FoundHosts() const
{
    return hostsModel->FoundHosts();
}

HostPtr SetupController::ChosenHost() const
{
    return installFilesModel->ChosenHost();
}

// With no controller registered for the step, both buttons count as disabled.
bool SetupController::EnableForward() const
{
    SetupStepController* controller = GetControllerForStep(currentStep);
    return controller && controller->EnableForward();
}

bool SetupController::EnableBackward() const
{
    SetupStepController* controller = GetControllerForStep(currentStep);
    return controller && controller->EnableBackward();
}

// Derived from the install controller: whenever it blocks its forward button, whatever the cause,
// the copy counts as running.
bool SetupController::CopyInProgress() const
{
    return !installFilesController->EnableForward();
}

bool SetupController::SuccessfulInstall() const
{
    return installFilesController->SuccessfulInstall();
}
