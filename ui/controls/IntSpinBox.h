#pragma once
// The number field of the slider and rotation controls and of the
// preferences dialog: Shift makes a step ten, the end of an arrow-key or
// arrow-button step counts as the end of an edit, a text that is not a number
// counts as 0 when the field loses the focus, and the wheel is left to the
// enclosing widgets.
#include <QLineEdit>
#include <QSpinBox>

class IntSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit IntSpinBox(QWidget* parent = nullptr);

    // The editor, so that owners can select its text; the editor is set with
    // setLineEdit, which QSpinBox keeps protected.
    QLineEdit* Editor() const { return lineEdit(); }
    void SetEditor(QLineEdit* editor) { setLineEdit(editor); }

    void stepBy(int steps) override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// The field's editor: Control+Z and Control+Y belong to the dialog's undo and
// redo, not to the editor's own text undo.
class IntLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit IntLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

    // True for a key event the dialog's undo or redo takes.
    static bool IsDialogUndoKey(QKeyEvent const* event);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
