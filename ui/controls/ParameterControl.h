#pragma once
// The base of every widget that edits filter parameters. A control reports
// each edit with ValueChanged(key, value) and the end of a gesture with its
// own AddUndoStep() signal; SetValueWithKey shows a value of one of its keys
// without reporting it and ignores every other key.
#include <QGraphicsItem>
#include <QVariant>
#include <QVector>
#include <QWidget>

class ParameterControl : public QWidget
{
    Q_OBJECT

public:
    explicit ParameterControl(QWidget* parent = nullptr) : QWidget(parent) {}

    // The keys this control edits.
    virtual QVector<int> GetKeys() const = 0;

public slots:
    virtual void SetValueWithKey(int in_key, QVariant val) = 0;

signals:
    void ValueChanged(int key, QVariant val);
};

// A control that is also drawn over the preview: the dialog finds these among
// the preview scene's items by this type. The graphics item part goes first
// when one is destroyed, then the widget part.
class InPreviewParameterControl : public ParameterControl, public QGraphicsItem
{
    Q_OBJECT

public:
    explicit InPreviewParameterControl(QWidget* parent = nullptr) : ParameterControl(parent) {}
};
