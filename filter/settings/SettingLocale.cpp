/*
 * Takes the name from Qt's default locale, for example "de_DE", replacing only "C".
 */
#include "filter/settings/SettingLocale.h"

#include <QLocale>

QString CurrentSettingLocaleName()
{
    const QString name = QLocale().name();
    if (name == QLatin1String("C"))
        return QStringLiteral("en_US");
    return name;
}
