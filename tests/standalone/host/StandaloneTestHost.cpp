// The batch program exactly as vorlen2 runs it (StandaloneMain), with a small
// filter dialog of its own in place of the product's: "Apply" is the default
// button, so a user (or xdotool) accepts it with the Return key. The
// end-to-end test drives this program under Xvfb.
#include <cstdlib>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "image/pixels/HostMemory.h"
#include "standalone/StandaloneHostApplication.h"
#include "vorlen/Vorlen.h"

void* host_malloc(size_t bytes)
{
    return std::malloc(bytes);
}

void host_free(void* memory)
{
    std::free(memory);
}

int main(int argc, char** argv)
{
    InstallVorlenFilterFactory();
    GeneralFilter::SetFilterDialogFactory(
        [](QWidget* parent, int) -> boost::shared_ptr<QDialog> {
            auto dialog = boost::shared_ptr<QDialog>(new QDialog(parent));
            dialog->setWindowTitle(QStringLiteral("Vorlen Test Dialog"));
            auto* layout = new QVBoxLayout(dialog.get());
            QString text = QStringLiteral("Renders with the filter's defaults.");
            if (pGenFilter && pGenFilter->host)
                text += QStringLiteral("\n%1 file(s) queued; this one: %2")
                            .arg(pGenFilter->host->NumberOfFiles())
                            .arg(pGenFilter->host->GetDocumentName());
            layout->addWidget(new QLabel(text, dialog.get()));
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog.get());
            QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
            apply->setDefault(true);
            QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
            QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
            layout->addWidget(buttons);
            return dialog;
        },
        nullptr);
    return StandaloneMain(argc, argv);
}
