#pragma once
// The editable text of the dialog's zoom combo: shows the preview's zoom
// factor as a percentage and turns typed text into a zoom request. Numbers
// are read in the C locale ("33.33" on every desktop). Only digits, the
// period and the editing keys can be typed; Control+Z and Control+Y go to the
// dialog's undo and redo instead of the field's own. GUI thread only.
#include <QLineEdit>
#include <QSet>

class QValidator;

class ZoomLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ZoomLineEdit(QWidget* parent = nullptr);
    ~ZoomLineEdit() override;

    // The text shown for a zoom factor: "100 %", "66.67 %".
    static QString ZoomText(double zoom);
    // The validator of the zoom combo: 12.5 to 3200 with 2 decimals, C locale.
    static QValidator* MakeValidator(QObject* parent);

    double Zoom() const { return zoom; }
    QString LastText() const { return lastText; }

signals:
    void NewZoomLevel(double zoom);

public slots:
    void textModified();
    void newZoomValue(double newZoom);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double zoom = 1.0;
    QSet<char16_t> allowedKeys;
    QString lastText;
};
