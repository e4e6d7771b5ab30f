/*
 * Ties a main window to a controller that it owns through a unique pointer, while its widgets are
 * kept as plain pointers that start null. The host list carries its own vector of hosts and
 * announces a choice with a signal that holds no data, so a receiver reads the selection back from
 * the list. The folder view works through a reference to a controller, which must outlive its use
 * there.
 */
#pragma once
// The wizard's window and the views of its steps (Qt Widgets). Each view
// shows what the frame and the step controllers publish and sends the
// user's actions back to them.
#include <memory>
#include <vector>

#include <QListWidget>
#include <QMainWindow>

#include "installer/hosts/HostModels.h"
#include "installer/system/InstallerContext.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class SetupController;

// The host table of step 1 and its selection.
class HostListView : public QListWidget {
    Q_OBJECT
public:
    explicit HostListView(QWidget* parent = nullptr);
    void SetHosts(std::vector<HostPtr> const& hosts);
    void SelectOnly(HostPtr const& host);
    std::vector<HostPtr> SelectedHosts() const;
    // Hands out the member itself, not a copy: iterators into it become invalid once the vector is
    // refilled, whereas SelectedHosts returns a vector of its own.
    std::vector<HostPtr> const& Hosts() const { return hosts; }

signals:
    void hostChosen();

private:
    std::vector<HostPtr> hosts;
};

// The custom-folder view of step 1.
class CustomInstallView : public QWidget {
    Q_OBJECT
public:
    CustomInstallView(SetupController& frame, QWidget* parent = nullptr);
    void Refresh();

    QCheckBox* box32 = nullptr;
    QCheckBox* box64 = nullptr;
    QLineEdit* path32 = nullptr;
    QLineEdit* path64 = nullptr;
    QPushButton* browse32 = nullptr;
    QPushButton* browse64 = nullptr;
    QLabel* explanation = nullptr;

private:
    SetupController& frame;
};

class SetupWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit SetupWindow(InstallerContext const& context, QWidget* parent = nullptr);
    // Has to be defined where SetupController is complete, because the unique pointer cannot
    // delete a type that is only forward-declared.
    ~SetupWindow() override;

    // Dereferences the pointer unchecked, so it may be called only while the controller is set.
    SetupController& Controller() { return *controller; }
    QPushButton* ForwardButton() const { return forwardButton; }
    QPushButton* BackwardButton() const { return backwardButton; }
    QPushButton* CustomInstallButton() const { return customInstallButton; }
    HostListView* HostList() const { return hostList; }
    QTextBrowser* LicenseBrowser() const { return licenseBrowser; }
    QLabel* MainLabel() const { return mainLabel; }
    QLabel* InformativeLabel() const { return informativeLabel; }
    QProgressBar* BusyIndicator() const { return busy; }
    QLabel* ResultLabel() const { return resultLabel; }

private:
    void Refresh(QByteArray const& property);

    // Destroyed before the QMainWindow base deletes its child widgets, so a child's destructor
    // must not call the controller.
    std::unique_ptr<SetupController> controller;
    QWidget* stepColumn = nullptr;
    QWidget* dynamicView = nullptr;
    QLabel* mainLabel = nullptr;
    QLabel* informativeLabel = nullptr;
    QPushButton* forwardButton = nullptr;
    QPushButton* backwardButton = nullptr;
    QTextBrowser* licenseBrowser = nullptr;
    QWidget* hostsView = nullptr;
    HostListView* hostList = nullptr;
    QPushButton* customInstallButton = nullptr;
    QWidget* installView = nullptr;
    QProgressBar* busy = nullptr;
    QWidget* finalView = nullptr;
    QLabel* resultLabel = nullptr;
    CustomInstallView* customView = nullptr;
    QAction* aboutAction = nullptr;
    QAction* hideAction = nullptr;
    QAction* quitAction = nullptr;
};
