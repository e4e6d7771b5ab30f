/*
 * Lets the user step through an ordered list of image ids and reports the chosen id as a parameter
 * value. The arrows, the dialog and SetValueWithKey all end in SelectImage, the one place that
 * changes currentID, the name, the arrows' state and the signals. The ids, names and pixels come
 * from the subclass's virtual methods and are asked for again on each action, so only currentID is
 * kept between calls. RefreshImage draws whatever currentID names, either at once or through a
 * short timer.
 */
#include "ui/controls/BaseImageSelector.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "filter/GeneralFilter.h"

// No image is chosen here: the subclass is not yet constructed, so its GetImage and GetImageName
// cannot be called. The button shows a transparent picture until the first SelectImage.
BaseImageSelector::BaseImageSelector(int key, QString const& caption, QString const& toolTip, QSize imageSize,
                                     QWidget* companion, QWidget* parent)
    : ParameterControl(parent), key(key), imageSize(imageSize)
{
    setToolTip(toolTip);
    auto* layout = new QHBoxLayout(this);
    auto* column = new QVBoxLayout;
    layout->addLayout(column);

    if (!caption.isEmpty()) {
        auto* captionLabel = new QLabel(caption, this);
        captionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        column->addWidget(captionLabel);
    }
    nameLabel = new QLabel(this);
    nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(nameLabel);

    imageButton = new QPushButton(this);
    // The button is 20 pixels larger than the picture each way: a 100 by 80 image gets a 120 by
    // 100 button.
    const QSize buttonSize(imageSize.width() + 20, imageSize.height() + 20);
    imageButton->setMinimumSize(buttonSize);
    imageButton->setMaximumSize(buttonSize);
    imageButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    imageButton->setFocusPolicy(Qt::NoFocus);
    imageButton->setIconSize(imageSize);
    QPixmap blank(imageSize);
    blank.fill(Qt::transparent);
    imageButton->setIcon(QIcon(blank));
    column->addWidget(imageButton);

    previousButton = new QToolButton(this);
    previousButton->setText(tr("<"));
    previousButton->setMaximumHeight(15);
    nextButton = new QToolButton(this);
    nextButton->setText(tr(">"));
    nextButton->setMaximumHeight(15);
    auto* arrows = new QHBoxLayout;
    arrows->setSpacing(0);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->addWidget(previousButton);
    arrows->addWidget(nextButton);
    column->addLayout(arrows);

    // Adding the companion to the layout makes this control its parent, and so its owner.
    if (companion)
        layout->addWidget(companion);

    refreshTimer.setSingleShot(true);
    connect(previousButton, &QToolButton::clicked, this, &BaseImageSelector::MoveToPrevious);
    connect(nextButton, &QToolButton::clicked, this, &BaseImageSelector::MoveToNext);
    connect(imageButton, &QPushButton::clicked, this, &BaseImageSelector::ShowAll);
    connect(&refreshTimer, &QTimer::timeout, this, &BaseImageSelector::RefreshImage);
}

BaseImageSelector::~BaseImageSelector() = default;

QStringList BaseImageSelector::GetAllImageIDs()
{
    return GetFactoryImageIDs();
}

// With neither list method overridden there are no ids, and SelectImage returns without doing
// anything.
QStringList BaseImageSelector::GetFactoryImageIDs()
{
    return QStringList();
}

void BaseImageSelector::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key == key)
        SelectImage(val.toString());
}

void BaseImageSelector::SelectImage(QString id)
{
    // Taken before an empty id is replaced: on a fresh control both are empty, so the first image
    // is shown without any signal.
    const bool wasCurrent = (id == currentID);
    const QStringList ids = GetAllImageIDs();
    if (id.isEmpty()) {
        if (ids.isEmpty())
            return;
        // A parameter without a value takes the first image, quietly.
        if (pGenFilter)
            pGenFilter->currentParameters.SetParameter(key, QVariant(ids.front()));
        id = ids.front();
    }
    // An unknown id changes nothing. Past this line the list has at least one entry, which front()
    // and back() below rely on.
    if (!ids.contains(id))
        return;
    // Choosing the current id again only redraws it. Each call restarts the 10 ms timer, so a
    // burst of calls ends in a single RefreshImage.
    if (id == currentID) {
        refreshTimer.start(10);
    } else {
        nameLabel->setText(GetImageName(id));
        // Must be set before RefreshImage, which reads currentID to find the picture.
        currentID = id;
        RefreshImage();
    }
    currentID = id;
    // In a list a, b, c, choosing a disables the previous arrow and c the next one; a list of one
    // disables both.
    previousButton->setEnabled(id != ids.front());
    nextButton->setEnabled(id != ids.back());
    if (!wasCurrent) {
        emit ValueChanged(key, QVariant(id));
        emit AddUndoStep();
    }
}

void BaseImageSelector::MoveToNext()
{
    if (currentID.isEmpty()) {
        SelectImage(QString());
        return;
    }
    const QStringList ids = GetAllImageIDs();
    const qsizetype at = ids.indexOf(currentID);
    // indexOf gives -1 when the current id has left the list; then, as at the last image, the
    // selection stays.
    if (at < 0 || at + 1 >= ids.size())
        return;
    SelectImage(ids[at + 1]);
}

void BaseImageSelector::MoveToPrevious()
{
    if (currentID.isEmpty()) {
        SelectImage(QString());
        return;
    }
    const QStringList ids = GetAllImageIDs();
    const qsizetype at = ids.indexOf(currentID);
    if (at <= 0)
        return;
    SelectImage(ids[at - 1]);
}

// QImage only wraps the given memory, so copy() is what lets the result outlive the image.
// rowBytes is passed on because rows may be longer than their pixels. Any channel count other than
// 1 is read as three bytes per pixel.
QImage BaseImageSelector::ToQImage(Image<unsigned char> const& image)
{
    const IntRect r = image.Rect();
    const uchar* data = image.Data();
    if (image.buffer.channels == 1) {
        QImage picture(data, r.Width(), r.Height(), image.buffer.rowBytes, QImage::Format_Indexed8);
        QList<QRgb> greys(256);
        for (int i = 0; i < 256; ++i)
            greys[i] = qRgb(i, i, i);
        picture.setColorTable(greys);
        return picture.copy();
    }
    return QImage(data, r.Width(), r.Height(), image.buffer.rowBytes, QImage::Format_RGB888).copy();
}

// Without an image the button keeps its previous picture. Stopping the timer drops a redraw still
// pending from SelectImage, as this call has just done it.
void BaseImageSelector::RefreshImage()
{
    const boost::shared_ptr<Image<unsigned char>> image = GetImage(currentID);
    if (image)
        imageButton->setIcon(QIcon(QPixmap::fromImage(ToQImage(*image))));
    imageButton->update();
    refreshTimer.stop();
}

// Each new current item goes straight to SelectImage, so the choice takes effect while the dialog
// is open, and closing it does not bring the former image back.
void BaseImageSelector::ShowAll()
{
    auto* list = new QListWidget;
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Snap);
    list->setIconSize(imageSize);
    list->setGridSize(QSize(imageSize.width() + 20, imageSize.height() + 30));
    // Room for about three and a half columns and four rows: images 100 wide have cells of 120, so
    // the list is at least 420 wide.
    list->setMinimumSize(int((imageSize.width() + 20) * 3.5), int((imageSize.height() + 30) * 4.1));
    for (QString const& id : GetAllImageIDs()) {
        auto* item = new QListWidgetItem(GetImageName(id));
        // The id travels with the item, since the visible text is only the image's name.
        item->setData(Qt::UserRole, id);
        const boost::shared_ptr<Image<unsigned char>> image = GetImage(id);
        if (image)
            item->setIcon(QIcon(QPixmap::fromImage(ToQImage(*image))));
        list->addItem(item);
        if (id == currentID)
            list->setCurrentItem(item);
    }
    if (list->currentItem())
        list->scrollToItem(list->currentItem());

    QDialog dialog(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                             Qt::CustomizeWindowHint);
    dialog.setObjectName(QStringLiteral("SelectImageDialog"));
    dialog.setWindowTitle(tr("Select Image"));
    auto* layout = new QHBoxLayout(&dialog);
    layout->addWidget(list);
    // Connected after the current item was set above, so opening the dialog selects nothing by
    // itself. On a double click the selection runs before accept, in the order of the connections.
    connect(list, &QListWidget::currentItemChanged, this, &BaseImageSelector::SelectionChangedOnList);
    connect(list, &QListWidget::itemDoubleClicked, this, &BaseImageSelector::SelectionChangedOnList);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.exec();
}

void BaseImageSelector::SelectionChangedOnList(QListWidgetItem* item)
{
    // The list reports a null item when it no longer has a current one.
    if (item)
        SelectImage(item->data(Qt::UserRole).toString());
}
