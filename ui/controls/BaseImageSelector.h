#pragma once
// A text parameter that names one image of a list: the current image as a
// large button under its name, previous and next arrows, and a "Select
// Image" dialog of every image as an icon, opened by the image button.
// Subclasses give the list of ids, each image and each name.
#include <boost/shared_ptr.hpp>

#include <QSize>
#include <QStringList>
#include <QTimer>

#include "image/pixels/Image.h"
#include "ui/controls/ParameterControl.h"

class QImage;
class QLabel;
class QListWidgetItem;
class QPushButton;
class QToolButton;

// An image with its id, for subclasses that import images of their own.
struct ImagePair
{
    QString id;
    boost::shared_ptr<Image<unsigned char>> image;
};

class BaseImageSelector : public ParameterControl
{
    Q_OBJECT

public:
    BaseImageSelector(int key, QString const& caption, QString const& toolTip, QSize imageSize, QWidget* companion,
                      QWidget* parent = nullptr);
    ~BaseImageSelector() override;

    QVector<int> GetKeys() const override { return {key}; }

    // An image of the image size with one 8-bit channel (grey) or three.
    virtual boost::shared_ptr<Image<unsigned char>> GetImage(QString id) = 0;
    virtual QString GetImageFileName(QString id) = 0;
    virtual bool ImportImage(ImagePair const& source, ImagePair& destination) = 0;
    virtual boost::shared_ptr<Image<unsigned char>> GetThumbnail(QString id, QSize size) = 0;
    virtual QString GetStorageFolderName() = 0;
    virtual QString GetImageName(QString id) = 0;
    // The list the control walks; the same ordered list every time.
    virtual QStringList GetAllImageIDs();
    virtual QStringList GetFactoryImageIDs();

    // The picture of an image as the control shows it: one channel through a
    // grey palette, three as red, green and blue. The pixels are copied.
    static QImage ToQImage(Image<unsigned char> const& image);

    QString CurrentID() const { return currentID; }
    QSize ImageSize() const { return imageSize; }
    QLabel* NameLabel() const { return nameLabel; }
    QPushButton* ImageButton() const { return imageButton; }
    QToolButton* PreviousButton() const { return previousButton; }
    QToolButton* NextButton() const { return nextButton; }
    QTimer& RefreshTimer() { return refreshTimer; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void SelectImage(QString id);
    void MoveToNext();
    void MoveToPrevious();
    void ShowAll();
    void RefreshImage();
    void SelectionChangedOnList(QListWidgetItem* item);

signals:
    void AddUndoStep();

private:
    int key;
    QLabel* nameLabel;
    QPushButton* imageButton;
    QToolButton* previousButton;
    QToolButton* nextButton;
    QString currentID;
    QSize imageSize;
    QTimer refreshTimer;
};
