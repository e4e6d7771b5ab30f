#pragma once
// A filter object for tests of the settings widgets: a small filter whose
// internal name is "Vorlen" with one number parameter, the factory and user
// settings folders of the test process emptied, and setting files written
// into them.
#include <memory>

#include <QString>

#include "filter/base/FourCC.h"

class FakeHostAdapter;
class GeneralFilter;

class SettingsFixture
{
public:
    // The number parameter the test filter registers (default 50).
    static constexpr int amountKey = FourCC("TSam");

    // Creates the filter object; both settings folders exist and are empty.
    SettingsFixture();
    ~SettingsFixture();
    SettingsFixture(SettingsFixture const&) = delete;
    SettingsFixture& operator=(SettingsFixture const&) = delete;

    GeneralFilter& Filter() const { return *filter; }

    // The folders whose files the factory and the user tree list.
    static QString FactoryFolder();
    static QString UserFolder();
    // Removes the factory settings folder with the product folder above it.
    static void RemoveFactoryFolder();

    // Writes a setting of this product and filter with its texts under
    // "en_US"; returns the file's path.
    static QString WriteSetting(QString const& folder, QString const& fileName, QString const& name,
                                QString const& category, QString const& description = QString(), int amount = 0);

    // The current value of the number parameter.
    int CurrentAmount() const;

private:
    std::unique_ptr<FakeHostAdapter> host;
    GeneralFilter* filter = nullptr;
};
