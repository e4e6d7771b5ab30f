// The start-up of the plug-in the run tests load: the product's filter with
// a small dialog of its own in place of the product's. The dialog shows the
// amount ('VLmb') in a spin box named "amount" and stores it when accepted,
// so that a test host can change a parameter through the dialog. Its button
// "pickColor" asks the host's colour picker as a colour control does and
// keeps the answer in its property "answer".
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/base/FourCC.h"
#include "photoshop/PluginStartup.h"
#include "vorlen/Vorlen.h"

void InstallPluginFactories()
{
    InstallVorlenFilterFactory();
    GeneralFilter::SetFilterDialogFactory(
        [](QWidget* parent, int) -> boost::shared_ptr<QDialog> {
            auto dialog = boost::shared_ptr<QDialog>(new QDialog(parent));
            dialog->setWindowTitle(QStringLiteral("Vorlen Test Dialog"));
            auto* layout = new QVBoxLayout(dialog.get());
            auto* amount = new QSpinBox(dialog.get());
            amount->setObjectName(QStringLiteral("amount"));
            amount->setRange(0, 100);
            if (pGenFilter)
                amount->setValue(pGenFilter->currentParameters.GetParameter<int>(FourCC("VLmb")));
            layout->addWidget(amount);
            auto* pick = new QPushButton(QStringLiteral("Pick"), dialog.get());
            pick->setObjectName(QStringLiteral("pickColor"));
            QObject::connect(pick, &QPushButton::clicked, pick, [pick] {
                if (!pGenFilter || !pGenFilter->host)
                    return;
                ColorSpace space = ColorSpace_RGB;
                short components[4] = {0, 0, 0, 0};
                pick->setProperty("answer", int(pGenFilter->host->PickColor(space, components)));
            });
            layout->addWidget(pick);
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
            QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
            QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
            QObject::connect(dialog.get(), &QDialog::accepted, amount, [amount] {
                if (pGenFilter)
                    pGenFilter->currentParameters.SetParameter(FourCC("VLmb"), amount->value());
            });
            layout->addWidget(buttons);
            return dialog;
        },
        nullptr);
}
