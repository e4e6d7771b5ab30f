/*
 * Supplies the texts of the first and last wizard pages and guards the way past the first. The
 * licence text is loaded once, when its model is built, while the final page asks the install
 * controller for the result at each call. LicenseController::CanProceed() puts the agreement
 * question on a forward move and remembers a yes for later passes.
 */
#include "installer/wizard/LicenseStep.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include "installer/install/InstallFilesController.h"
#include "installer/system/InstallerServices.h"
#include "installer/system/StringTable.h"
#include "installer/wizard/SetupController.h"

LicenseModel::LicenseModel(InstallerEnvironment const& env)
{
    QFile file(QDir(env.resourcesFolder).filePath(QStringLiteral("license.txt")));
    if (file.open(QIODevice::ReadOnly)) {
        // At most 1 << 20 = 1,048,576 bytes are taken, which bounds the memory used; a longer file
        // is cut there.
        const QByteArray bytes = file.read(1 << 20);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        // The decoder works when its result is converted to a QString, so its error state means
        // something only after that line. On bad UTF-8 or a read error licenseText stays null,
        // which the frame shows as "nil".
        if (!decoder.hasError() && file.error() == QFile::NoError)
            licenseText = text;
    }
    mainLabelText = StringTable::Text(QStringLiteral("license_instructions"));
    stepIndicatorLabelText = StringTable::Text(QStringLiteral("license_blue_dot"));
    informativeText = QStringLiteral("");
}

LicenseController::LicenseController(InstallerPrompts* p)
    : prompts(p)
{
}

bool LicenseController::CanProceed(int direction)
{
    if (direction < 0)
        return true;
    if (agreed)
        return true;
    AlertRequest alert;
    alert.style = AlertRequest::Informational;
    alert.title = StringTable::Text(QStringLiteral("agree_title"));
    alert.message = StringTable::Text(QStringLiteral("agree_message"));
    alert.informativeText = StringTable::Text(QStringLiteral("agree_information"));
    alert.buttons = {StringTable::Text(QStringLiteral("agree_button")), StringTable::Text(QStringLiteral("disagree_button"))};
    // The answer is an index into the buttons: 0 is the agree button, 1 the disagree button.
    // Without a prompter the answer is taken as 1, so nobody gets past without having agreed.
    const int answer = prompts ? prompts->Alert(mainController ? mainController->Window() : nullptr, alert) : 1;
    // A refusal is not final: agreed stays false and the next forward move asks again.
    agreed = answer == 0;
    return agreed;
}

void LicenseController::DidEnter(SetupStepModel* m, QWidget* v, SetupController* main, int)
{
    model = m;
    view = v;
    mainController = main;
}

void LicenseController::DidProceed(int)
{
    model = nullptr;
    view = nullptr;
    // The frame stays known: the agreement question needs a parent window.
}

// Only a reference is kept, so the install controller must outlive this model.
FinalPageModel::FinalPageModel(InstallFilesController const& controller)
    : install(controller)
{
}

QString FinalPageModel::MainLabelText() const
{
    return StringTable::Text(install.SuccessfulInstall() ? QStringLiteral("finish_success_title")
                                                         : QStringLiteral("finish_failure_title"));
}

QString FinalPageModel::InformativeText() const
{
    if (install.SuccessfulInstall())
        return StringTable::Text(QStringLiteral("finish_success_text"));
    QString text = StringTable::Text(QStringLiteral("finish_failure_text"));
    // Each note goes on a line of its own below the failure text; with no notes that text stands
    // alone.
    for (QString const& note : install.FailureNotes())
        text += u'\n' + note;
    return text;
}

QString FinalPageModel::StepIndicatorLabelText() const
{
    return StringTable::Text(QStringLiteral("finish_blue_dot"));
}
