#pragma once
// One preferences domain of the current user ("com.morvane.installer",
// Lightroom's domain), kept as a file of ours in the preferences folder:
// "<preferences folder>/<domain>.conf". Values are texts; anything else read
// from the file counts as absent.
#include <memory>
#include <optional>

#include <QString>

class QSettings;

class BundleUserDefaults {
public:
    BundleUserDefaults(QString const& preferencesFolder, QString const& domainName);
    ~BundleUserDefaults(); // writes the domain out

    // The stored text, or nothing.
    std::optional<QString> ObjectForKey(QString const& key) const;
    // Stores a text; nothing removes the key.
    void SetObject(std::optional<QString> const& value, QString const& key);
    bool Synchronize();

    QString FilePath() const;

private:
    QString domain;
    std::unique_ptr<QSettings> settings;
};
