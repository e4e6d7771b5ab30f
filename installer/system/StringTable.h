#pragma once
// The installer's texts: ".strings"-style tables ("key" = "value";) looked up
// by key. Each table is read once per language from the installer's resources
// (":/installer/strings/<language>.lproj/<table>.strings"), most preferred
// language first and English last.
#include <QHash>
#include <QString>
#include <QStringList>

class StringTable {
public:
    static constexpr const char* kDefaultTable = "Localizable";

    // Parses the text of one table; malformed entries are skipped.
    static QHash<QString, QString> Parse(QString const& text);

    // The preferred languages (bare codes) used by every later look-up.
    static void SetLanguages(QStringList const& languages);

    // The text of key in the default table; the key itself when it is missing.
    static QString Text(QString const& key);
    // The text of key in table; missingText when it is missing.
    static QString Text(QString const& key, QString const& table, QString const& missingText);
    // A text with "%1" filled in.
    static QString Format(QString const& key, QString const& argument);

    // The folder (":/..." or a file system folder) that holds the
    // "<language>.lproj" folders; tests may point it elsewhere.
    static void SetSearchRoot(QString const& root);

private:
    static QHash<QString, QString> const* Table(QString const& table);
};
