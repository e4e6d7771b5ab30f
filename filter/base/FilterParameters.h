#pragma once
// The parameter store: one map from four-character key to QVariant.
#include <QMap>
#include <QVariant>
#include <QString>

#include "filter/base/FourCC.h"

namespace ParameterKeys {
constexpr int NewLayer = FourCC("NLnl");
constexpr int OutputIntensity = FourCC("Intn");
constexpr int SettingName = FourCC("SEna");
constexpr int SettingCategory = FourCC("SEca");
constexpr int SettingDescription = FourCC("SEde");
constexpr int UserSetting = FourCC("SEus");
constexpr int Modified = FourCC("SEmo");
constexpr int LocalizedNames = FourCC("SEls");
constexpr int LocalizedCategories = FourCC("SElc");
constexpr int LocalizedDescriptions = FourCC("SEld");
}

class FilterParameters
{
public:
    QMap<int, QVariant> map;

    // The key's value converted as QVariant::value<T>() converts; T() when the
    // key is missing or the value does not convert.
    template <typename T>
    T GetParameter(int key) const
    {
        auto it = map.constFind(key);
        if (it == map.constEnd())
            return T();
        return ConvertValue<T>(it.value());
    }

    void SetParameter(int key, QVariant const& value) { map.insert(key, value); }
    void Clear() { map.clear(); }

    bool operator==(FilterParameters const& other) const { return map == other.map; }
    bool operator!=(FilterParameters const& other) const { return !(map == other.map); }

private:
    template <typename T>
    static T ConvertValue(QVariant const& v)
    {
        if (v.metaType() == QMetaType::fromType<T>())
            return v.value<T>();
        QVariant copy(v);
        if (!copy.convert(QMetaType::fromType<T>()))
            return T();
        return copy.value<T>();
    }
};

template <>
int FilterParameters::ConvertValue<int>(QVariant const& v);
template <>
bool FilterParameters::ConvertValue<bool>(QVariant const& v);

// The map that crosses the host interface, the settings code and the undo list:
// made by default with empty locale maps under 'SEls', 'SElc' and 'SEld'.
class FilterParametersMap : public FilterParameters
{
public:
    FilterParametersMap();
    FilterParametersMap(FilterParametersMap const&) = default;
    FilterParametersMap& operator=(FilterParametersMap const&) = default;
    explicit FilterParametersMap(FilterParameters const& other) : FilterParameters(other) {}
};
