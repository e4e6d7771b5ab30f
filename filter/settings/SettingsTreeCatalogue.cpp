// The factory tree's catalogue of its categories and settings.
#include "filter/settings/SettingsTreeWidget.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <QXmlStreamWriter>

void SettingsTreeWidget::ExportSettingsToXML()
{
    if (settingsType != FactorySettings)
        return;
    QString xml;
    {
        QXmlStreamWriter writer(&xml);
        writer.setAutoFormatting(true);
        writer.writeStartDocument(QStringLiteral("1.0"));
        writer.writeStartElement(QStringLiteral("list"));
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* const category = topLevelItem(i);
            if (!IsCategory(category))
                continue;
            writer.writeStartElement(QStringLiteral("category"));
            writer.writeAttribute(QStringLiteral("name"), category->text(0));
            writer.writeAttribute(QStringLiteral("thumbnailImage"),
                                  QStringLiteral("../images/icons/thumbnail%1.png").arg(i));
            for (int c = 0; c < category->childCount(); ++c) {
                writer.writeEmptyElement(QStringLiteral("setting"));
                writer.writeAttribute(QStringLiteral("name"), category->child(c)->text(0));
            }
            writer.writeEndElement();
        }
        writer.writeEndElement();
        writer.writeEndDocument();
    }
    // The writer has no encodings of its own: the declaration names the
    // UTF-16 that the text is encoded in.
    const QLatin1String plainDeclaration("<?xml version=\"1.0\"?>");
    if (xml.startsWith(plainDeclaration))
        xml.replace(0, plainDeclaration.size(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    QStringEncoder encoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(xml);

    QSaveFile file(QStringLiteral("FactorySettingsList.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return;
    if (file.write(bytes) == bytes.size())
        file.commit();
}
