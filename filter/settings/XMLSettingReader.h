#pragma once
// Reads a setting document (a setting file or its string form) into a
// parameter map, checks that a document belongs to this product and filter,
// and chooses the texts shown for the user's language.
#include <QString>

#include "filter/base/FilterParameters.h"

class QXmlStreamReader;

class XMLSettingReader
{
public:
    // Bounds of a document, which is outside input. A setting of this product
    // takes a few kilobytes with one `lang` entry per language; a file or
    // string over the size, or a document with more entries, is refused.
    static constexpr qint64 kMaxDocumentBytes = qint64(2) << 20;
    static constexpr int kMaxLanguageEntries = 2000;

    // ValidateSettings requires the running application's product folder
    // name as the document's `set`.
    XMLSettingReader();
    // productFolderName is the `set` that ValidateSettings requires.
    explicit XMLSettingReader(QString productFolderName);

    // Keys the document does not mention keep their values. A document of
    // another format version, or one whose root is not a `setting` element,
    // leaves the map as it was (false); malformed XML or a
    // `keyid` that is no number empties it. The result is that of
    // FindLocalizedNames.
    bool ReadSettings(QXmlStreamReader& reader, FilterParametersMap& map);
    bool ReadSettingsFromXMLString(QString xml, FilterParametersMap& map);
    // False, with the map untouched, when the file cannot be opened, is no
    // regular file (a FIFO would block) or is larger than kMaxDocumentBytes.
    bool ReadSettingsFromFile(QString path, FilterParametersMap& map);

    // Checks the `setting` root, version, product and filter and gives the texts of the user's
    // language without reading any parameter; the outputs are meaningful only
    // when the result is true.
    bool ValidateSettings(QXmlStreamReader& reader, QString const& filterName, QString& name,
                          QString& category, QString& description);
    bool ValidateSettingInXMLString(QString const& xml, QString const& filterName, QString& name,
                                    QString& category, QString& description);
    bool ValidateSettingInFile(QString const& path, QString const& filterName, QString& name,
                               QString& category, QString& description);

    // Sets 'SEna', 'SEca' and 'SEde' from the localised maps, for the user's
    // locale, else "en_US", else the first locale. False when there are no
    // localised names ('SEde' then keeps its value).
    bool FindLocalizedNames(FilterParametersMap& map);

private:
    QString productFolderName;
};
