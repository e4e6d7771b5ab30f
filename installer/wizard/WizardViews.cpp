/*
 * Builds the wizard's window and keeps its widgets in step with the frame. User input goes from
 * the widgets to SetupController or HostsController; the changes come back through the changed
 * signal, on which the window and the custom-install view re-read their state. Such updates must
 * not look like user input, so the list blocks its signals while code changes it and the check
 * boxes listen to clicks alone. The window owns the frame and hands it the widgets as outlets once
 * they are all built.
 */
#include "installer/wizard/WizardViews.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "installer/install/InstallFilesController.h"
#include "installer/system/StringTable.h"
#include "installer/wizard/HostsController.h"
#include "installer/wizard/SetupController.h"

// ---------------------------------------------------------------------------

HostListView::HostListView(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("foundHosts"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    setStyleSheet(QStringLiteral("QListWidget::item { padding: 4px 2px; }"));
    // Reports selections made by the user; SetHosts() and SelectOnly() block signals, so their
    // changes do not come back as a choice.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!signalsBlocked())
            emit hostChosen();
    });
}

// Rebuilds the rows and keeps the selection where possible: with B selected in A, B, the new list
// B, C ends with B selected in row 0. If the host is gone, nothing is selected.
void HostListView::SetHosts(std::vector<HostPtr> const& list)
{
    // Read before hosts is replaced, because a row finds its host by its index in that vector.
    const std::vector<HostPtr> selected = SelectedHosts();
    const QSignalBlocker blocker(this);
    hosts = list;
    clear();
    for (HostPtr const& host : hosts)
        addItem(host->HostName());
    if (!selected.empty())
        SelectOnly(selected.front());
}

// Selects the given host without emitting hostChosen; a host that is not in the list just clears
// the selection.
void HostListView::SelectOnly(HostPtr const& host)
{
    const QSignalBlocker blocker(this);
    clearSelection();
    for (size_t row = 0; row < hosts.size(); ++row)
        if (hosts[row] == host) {
            item(int(row))->setSelected(true);
            // Moves the keyboard position along with the selection, so that the arrow keys go on
            // from this row.
            setCurrentRow(int(row));
        }
}

std::vector<HostPtr> HostListView::SelectedHosts() const
{
    std::vector<HostPtr> selected;
    // Row n belongs to hosts[n]; the size check covers a moment when the two have different
    // lengths, as while SetHosts() swaps the vector before clearing the rows.
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected() && size_t(row) < hosts.size())
            selected.push_back(hosts[size_t(row)]);
    return selected;
}

// ---------------------------------------------------------------------------

CustomInstallView::CustomInstallView(SetupController& f, QWidget* parent)
    : QWidget(parent)
    , frame(f)
{
    setObjectName(QStringLiteral("CustomInstall"));
    HostsModel& model = frame.HostList();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    explanation = new QLabel(model.customInstallHostsExplanationText, this);
    explanation->setWordWrap(true);
    grid->addWidget(explanation, 0, 0, 1, 2);

    box32 = new QCheckBox(model.customInstallPathLabelText, this);
    path32 = new QLineEdit(this);
    // The path can be set only through the browse button, so this field merely displays what the
    // controller holds.
    path32->setReadOnly(true);
    browse32 = new QPushButton(model.customInstallBrowseButtonText, this);
    box64 = new QCheckBox(model.customInstallPath64LabelText, this);
    path64 = new QLineEdit(this);
    path64->setReadOnly(true);
    browse64 = new QPushButton(model.customInstallBrowseButtonText, this);
    grid->addWidget(box64, 1, 0, 1, 2);
    grid->addWidget(path64, 2, 0);
    grid->addWidget(browse64, 2, 1);
    grid->addWidget(box32, 3, 0, 1, 2);
    grid->addWidget(path32, 4, 0);
    grid->addWidget(browse32, 4, 1);
    grid->setRowMinimumHeight(2, 28);
    grid->setVerticalSpacing(8);
    // An empty last row takes the spare height and keeps the controls together at the top.
    grid->setRowStretch(5, 1);

    HostsController& hosts = frame.Hosts();
    // The clicked signal is not sent by setChecked(), so Refresh() can set the boxes without
    // calling the setters again; toggled would feed each refresh back into the controller.
    connect(box32, &QCheckBox::clicked, this, [&hosts](bool on) { hosts.SetInstallPluginForCustomInstall(on); });
    connect(box64, &QCheckBox::clicked, this, [&hosts](bool on) { hosts.SetInstallPlugin64ForCustomInstall(on); });
    connect(browse32, &QPushButton::clicked, this, [&hosts] { hosts.BrowseButtonPressed(); });
    connect(browse64, &QPushButton::clicked, this, [&hosts] { hosts.BrowseButton64Pressed(); });
    // The property name is not looked at: any change reloads the whole view, which is small.
    connect(&frame, &SetupController::changed, this, [this](QByteArray const&) { Refresh(); });
    Refresh();
}

// Copies the controller's state into the widgets. A path and its browse button are usable only
// while the box for that plug-in is ticked.
void CustomInstallView::Refresh()
{
    HostsController& hosts = frame.Hosts();
    box32->setChecked(hosts.InstallPluginForCustomInstall());
    box64->setChecked(hosts.InstallPlugin64ForCustomInstall());
    path32->setText(hosts.CustomPath());
    path64->setText(hosts.CustomPath64());
    path32->setEnabled(hosts.InstallPluginForCustomInstall());
    browse32->setEnabled(hosts.InstallPluginForCustomInstall());
    path64->setEnabled(hosts.InstallPlugin64ForCustomInstall());
    browse64->setEnabled(hosts.InstallPlugin64ForCustomInstall());
}

// ---------------------------------------------------------------------------

SetupWindow::SetupWindow(InstallerContext const& context, QWidget* parent)
    : QMainWindow(parent)
    , controller(std::make_unique<SetupController>(context))
{
    setObjectName(QStringLiteral("setupWindow"));
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 16, 12);
    outer->setSpacing(16);

    stepColumn = new QWidget(central);
    stepColumn->setObjectName(QStringLiteral("stepIndicatorView"));
    stepColumn->setFixedWidth(190);
    stepColumn->setAutoFillBackground(true);
    QPalette column = stepColumn->palette();
    column.setColor(QPalette::Window, QColor(0xe8, 0xec, 0xf2));
    stepColumn->setPalette(column);
    outer->addWidget(stepColumn);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 16, 0, 0);
    right->setSpacing(10);
    mainLabel = new QLabel(central);
    mainLabel->setObjectName(QStringLiteral("mainLabel"));
    // The frame is built in the initialiser list, so it can be asked here, before it knows any
    // widgets.
    mainLabel->setFont(controller->MainLabelFont());
    mainLabel->setWordWrap(true);
    informativeLabel = new QLabel(central);
    informativeLabel->setObjectName(QStringLiteral("informativeText"));
    informativeLabel->setWordWrap(true);
    // Failure notes are part of this text; as plain text their line breaks are kept and characters
    // such as "<" are not read as markup.
    informativeLabel->setTextFormat(Qt::PlainText);
    dynamicView = new QWidget(central);
    dynamicView->setObjectName(QStringLiteral("dynamicView"));
    // AwakeFromNib() finds this layout and puts the first step's view in it; the other step views
    // are children of dynamicView but enter the layout only when they are shown.
    new QVBoxLayout(dynamicView);
    right->addWidget(mainLabel);
    right->addWidget(informativeLabel);
    right->addWidget(dynamicView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    backwardButton = new QPushButton(central);
    backwardButton->setObjectName(QStringLiteral("backwardButton"));
    forwardButton = new QPushButton(central);
    forwardButton->setObjectName(QStringLiteral("forwardButton"));
    forwardButton->setDefault(true);
    backwardButton->setMinimumWidth(110);
    forwardButton->setMinimumWidth(110);
    buttons->addWidget(backwardButton);
    buttons->addWidget(forwardButton);
    right->addLayout(buttons);
    outer->addLayout(right, 1);
    setCentralWidget(central);

    // Step 0: the agreement as read-only styled text.
    licenseBrowser = new QTextBrowser(dynamicView);
    licenseBrowser->setObjectName(QStringLiteral("licenseView"));
    licenseBrowser->setReadOnly(true);
    // A clicked link must not replace the agreement in the browser with another document.
    licenseBrowser->setOpenLinks(false);

    // Step 1: the host list with the custom-install button.
    hostsView = new QWidget(dynamicView);
    hostsView->setObjectName(QStringLiteral("hostsView"));
    auto* hostsLayout = new QVBoxLayout(hostsView);
    hostsLayout->setContentsMargins(0, 0, 0, 0);
    hostList = new HostListView(hostsView);
    customInstallButton = new QPushButton(hostsView);
    customInstallButton->setObjectName(QStringLiteral("customInstallButton"));
    auto* customRow = new QHBoxLayout;
    customRow->addWidget(customInstallButton);
    customRow->addStretch(1);
    hostsLayout->addWidget(hostList, 1);
    hostsLayout->addLayout(customRow);

    // Step 2: the status line (the frame's informative text) and a busy bar.
    installView = new QWidget(dynamicView);
    installView->setObjectName(QStringLiteral("installFilesView"));
    auto* installLayout = new QVBoxLayout(installView);
    installLayout->setContentsMargins(0, 0, 0, 0);
    busy = new QProgressBar(installView);
    // A range from 0 to 0 makes Qt show a moving bar without a percentage, as no progress figure
    // is used here.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    installLayout->addWidget(busy);
    installLayout->addStretch(1);

    // Step 3: the result.
    finalView = new QWidget(dynamicView);
    finalView->setObjectName(QStringLiteral("finalView"));
    auto* finalLayout = new QVBoxLayout(finalView);
    finalLayout->setContentsMargins(0, 0, 0, 0);
    resultLabel = new QLabel(finalView);
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    QFont big = resultLabel->font();
    big.setPointSize(40);
    resultLabel->setFont(big);
    resultLabel->setAlignment(Qt::AlignCenter);
    finalLayout->addStretch(1);
    finalLayout->addWidget(resultLabel);
    // The free height is split 1 to 2 above and below, so the mark sits above the middle: with 300
    // to spare, 100 is above and 200 below.
    finalLayout->addStretch(2);

    QMenu* menu = menuBar()->addMenu(PlugInFilesModel::ProductName());
    // The menu items start without text; Refresh() fills them in from the frame.
    aboutAction = menu->addAction(QString());
    menu->addSeparator();
    hideAction = menu->addAction(QString());
    hideAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    quitAction = menu->addAction(QString());
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(aboutAction, &QAction::triggered, this, [this] {
        QMessageBox::about(this, controller->AboutMenuText(),
                           PlugInFilesModel::ProductName() + QStringLiteral("\n") + PlugInFilesModel::CompanyName());
    });
    connect(hideAction, &QAction::triggered, this, &QWidget::showMinimized);
    // One signal is connected straight to the other, so quitting from the menu works at any step
    // and does not depend on the backward button.
    connect(quitAction, &QAction::triggered, controller.get(), &SetupController::applicationEndRequested);

    connect(forwardButton, &QPushButton::clicked, controller.get(), &SetupController::ForwardPressed);
    connect(backwardButton, &QPushButton::clicked, controller.get(), &SetupController::BackwardPressed);
    // The button passes itself as the sender, and the frame forwards the press to the current
    // step's controller.
    connect(customInstallButton, &QPushButton::clicked, controller.get(),
            [this] { controller->SubViewButtonPress(customInstallButton); });
    connect(hostList, &HostListView::hostChosen, controller.get(), &SetupController::HostChosen);
    // Connected before AwakeFromNib(), whose announcements already run Refresh(). The widgets and
    // actions used there must therefore exist by this point.
    connect(controller.get(), &SetupController::changed, this, &SetupWindow::Refresh);

    resize(760, 500);
    SetupOutlets outlets;
    outlets.mainWindow = this;
    outlets.dynamicView = dynamicView;
    outlets.stepIndicatorView = stepColumn;
    outlets.forwardButton = forwardButton;
    outlets.backwardButton = backwardButton;
    outlets.licenseView = licenseBrowser;
    outlets.hostsView = hostsView;
    outlets.installFilesView = installView;
    outlets.finalView = finalView;
    outlets.foundHostsController = hostList;
    // Run when the custom view is first needed, not now. The view is a child of dynamicView and is
    // hidden explicitly, so it stays out of sight until it is swapped in.
    outlets.loadCustomInstall = [this] {
        customView = new CustomInstallView(*controller, dynamicView);
        customView->hide();
        return customView;
    };
    // The indicators are placed in the column at its final width.
    stepColumn->resize(190, 400);
    // This may call back into Refresh() several times before it returns.
    controller->AwakeFromNib(outlets);
    // The empty name stands for everything, including the licence page.
    Refresh(QByteArray());
}

// The frame is a member and so goes before the child widgets, which the base class deletes. The
// connection to Refresh() is cut first, so that nothing announced during the teardown reaches a
// half-destroyed window.
SetupWindow::~SetupWindow()
{
    // The views go with the window; the frame's indicators with it.
    disconnect(controller.get(), nullptr, this, nullptr);
}

// Re-reads nearly everything at each change, whatever its name, so a new property needs no case of
// its own. Apart from the licence page, the name is not used.
void SetupWindow::Refresh(QByteArray const& property)
{
    SetupController& c = *controller;
    setWindowTitle(c.WindowTitle());
    aboutAction->setText(c.AboutMenuText());
    hideAction->setText(c.HideMenuText());
    quitAction->setText(c.QuitMenuText());
    customInstallButton->setText(c.CustomInstallButtonText());
    mainLabel->setText(c.MainLabelText());
    informativeLabel->setText(c.InformativeText());
    informativeLabel->setVisible(!c.InformativeText().isEmpty());
    forwardButton->setText(c.GoForwardText());
    backwardButton->setText(c.GoBackwardsText());
    forwardButton->setEnabled(c.EnableForward());
    backwardButton->setEnabled(c.EnableBackward());
    // Converting the text is costly compared with the rest, and setting it again would send the
    // reader back to the top.
    if (property.isEmpty() || property == "licenseText")
        licenseBrowser->setHtml(c.LicenseText());
    const std::vector<HostPtr> found = c.FoundHosts();
    // Rebuilding only on a real difference keeps the scroll position and the rows while other
    // properties change.
    if (found != hostList->Hosts()) {
        hostList->SetHosts(found);
    }
    // The frame's choice wins over the list's own selection, so a selection that has been cleared
    // is put back. SelectOnly() is silent, so this cannot start another round of refreshes.
    if (HostPtr chosen = c.ChosenHost()) {
        const std::vector<HostPtr> selected = hostList->SelectedHosts();
        if (selected.empty() || selected.front() != chosen)
            hostList->SelectOnly(chosen);
    }
    busy->setVisible(c.CopyInProgress());
    const bool success = c.SuccessfulInstall();
    // Set on each refresh, but seen only once the final view is on show: a check mark in green for
    // success, a cross in red otherwise.
    resultLabel->setText(success ? QString(QChar(0x2713)) : QString(QChar(0x2717)));
    QPalette palette = resultLabel->palette();
    palette.setColor(QPalette::WindowText, success ? QColor(0x2e, 0x8b, 0x3a) : QColor(0xc0, 0x30, 0x30));
    resultLabel->setPalette(palette);
}
