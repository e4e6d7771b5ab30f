#pragma once
// Writes a setting (a named, categorised set of parameter values) as an XML
// document: a UTF-16 setting file ("*.f1s") or the same document in a string.
#include <QString>

#include "filter/settings/SettingFileIdentity.h"
#include "filter/base/FilterParameters.h"

class QXmlStreamWriter;

class XMLSettingWriter
{
public:
    // The document names the running application's product and the live
    // filter object's filter.
    XMLSettingWriter();
    // The document names `identity` as its product and filter.
    explicit XMLSettingWriter(SettingFileIdentity identity);

    // The whole document, declaration included; forFile leaves out the user
    // setting and modified flags. False when the writer reports an error.
    bool WriteSettings(QXmlStreamWriter& writer, FilterParametersMap const& map, bool forFile);
    // Appends the string form of the document to xml.
    bool WriteSettingsToXMLString(QString& xml, FilterParametersMap const& map);
    // Replaces the file at path with the document in UTF-16 with a byte order
    // mark. On any failure the file keeps its earlier content and the result is false.
    bool WriteSettingsToFile(QString path, FilterParametersMap const& map);
    // Replaces the file at path with an XML document made by
    // QXmlStreamWriter (which starts with its plain declaration), declared
    // and encoded as UTF-16 with a byte order mark, through a temporary file
    // beside it. On any failure the file keeps its earlier content and the
    // result is false.
    static bool WriteUtf16Document(QString const& path, QString xml);

private:
    SettingFileIdentity identity;
};
