#include "filter/base/FilterParameters.h"

// Qt 6 converts text to int only when the whole text is a number, and gives 0
// otherwise, which is what a missing or unconvertible value must give.
template <>
int FilterParameters::ConvertValue<int>(QVariant const& v)
{
    bool ok = false;
    const int value = v.toInt(&ok);
    return ok ? value : 0;
}

template <>
bool FilterParameters::ConvertValue<bool>(QVariant const& v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    QVariant copy(v);
    if (!copy.convert(QMetaType::fromType<bool>()))
        return false;
    return copy.toBool();
}

FilterParametersMap::FilterParametersMap()
{
    map.insert(ParameterKeys::LocalizedNames, QVariant(QVariantMap()));
    map.insert(ParameterKeys::LocalizedCategories, QVariant(QVariantMap()));
    map.insert(ParameterKeys::LocalizedDescriptions, QVariant(QVariantMap()));
}
