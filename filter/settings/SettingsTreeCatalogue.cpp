// The factory tree's catalogue of its categories and settings.
#include "filter/settings/SettingsTreeWidget.h"

#include <utility>

#include <QXmlStreamWriter>

#include "filter/settings/XMLSettingWriter.h"

// Writes the factory tree's categories and the names of their settings as an XML list to
// FactorySettingsList.xml. The document is built whole in a string from the tree's items, passing
// over top-level settings without a category, and is then handed to XMLSettingWriter.
void SettingsTreeWidget::ExportSettingsToXML()
{
    if (settingsType != FactorySettings)
        return;
    QString xml;
    {
        // The inner block ends the writer's life before the string it writes to is moved away.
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
            // i counts the skipped items too: a category at index 2 gets thumbnail2.png even when
            // items 0 and 1 are uncategorised settings.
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
    XMLSettingWriter::WriteUtf16Document(QStringLiteral("FactorySettingsList.xml"), std::move(xml));
}
