#include "filter/settings/SettingFileName.h"

QString SettingFileNameFromCategoryAndName(QString const& category, QString const& name)
{
    QString fileName = category.isEmpty() ? name + QStringLiteral(".f1s")
                                          : category + QStringLiteral("__") + name + QStringLiteral(".f1s");
    // In this order, each over the whole name.
    static const struct
    {
        QChar character;
        char const* replacement;
    } replacements[] = {
        {u'\\', "-1-"}, {u':', "-2-"}, {u'<', "-3-"}, {u'>', "-4-"}, {u'/', "-5-"},
        {u'|', "-6-"},  {u'"', "-7-"}, {u'*', "-8-"}, {u'?', "-9-"}, {u'\'', "-10-"},
    };
    for (auto const& r : replacements)
        fileName.replace(r.character, QLatin1String(r.replacement));
    return fileName;
}
