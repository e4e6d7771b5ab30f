#pragma once
// A live product filter over a fake host, wired to parameter controls the
// way the filter dialog wires them: every ValueChanged is written into the
// filter's current parameters, every AddUndoStep appends a copy of the whole
// map to an undo list unless it equals the last entry.
#include <vector>

#include <QObject>
#include <QVariant>
#include <QWidget>

#include "filter/GeneralFilter.h"
#include "image/pixels/PixelBuffer.h"
#include "support/FakeHostAdapter.h"
#include "vorlen/Vorlen.h"

class ControlHarness
{
public:
    struct Edit
    {
        int key;
        QVariant value;
    };

    ControlHarness() : host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, IntRect(0, 0, 64, 48))
    {
        InstallVorlenFilterFactory();
        object = CreateGeneralFilter(&host, 0);
        undo.push_back(Parameters());
    }
    ~ControlHarness()
    {
        DeleteGeneralFilter(object);
        GeneralFilter::SetFilterFactory(nullptr);
    }
    ControlHarness(ControlHarness const&) = delete;
    ControlHarness& operator=(ControlHarness const&) = delete;

    bool Live() const { return object != nullptr && pGenFilter != nullptr; }
    FilterParametersMap& Parameters() { return pGenFilter->currentParameters; }

    // Connects the control's two signals (AddUndoStep is each control's own).
    template <typename Control>
    void Wire(Control* control)
    {
        QObject::connect(control, &Control::ValueChanged, control, [this](int key, QVariant value) {
            edits.push_back({key, value});
            Parameters().SetParameter(key, value);
        });
        QObject::connect(control, &Control::AddUndoStep, control, [this] {
            ++undoSignals;
            if (!(undo.back() == Parameters()))
                undo.push_back(Parameters());
        });
    }

    // Undo entries added since construction (the first entry is the start).
    int UndoSteps() const { return int(undo.size()) - 1; }
    void Forget()
    {
        edits.clear();
        undoSignals = 0;
        undo.assign(1, Parameters());
    }

    FakeHostAdapter host;
    IGeneralFilter* object = nullptr;
    std::vector<Edit> edits;
    int undoSignals = 0;
    std::vector<FilterParametersMap> undo;
};
