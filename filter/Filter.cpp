/*
 * Supplies the framework's share of an effect's parameters: starting values for the setting keys,
 * and the type each key is registered with. The setting keys stand in both lists with matching
 * types, so a change to one belongs in the other. The default output area depends on the request
 * alone.
 */
#include "filter/Filter.h"

#include <QMetaType>
#include <QVariantMap>

#include "filter/base/ParameterTypeRegistry.h"

Filter::~Filter() = default;

void Filter::InitializeParameters(FilterParameters& parameters)
{
    // NewLayer and OutputIntensity get no value here, even for a filter that registers them.
    parameters.SetParameter(ParameterKeys::Modified, false);
    parameters.SetParameter(ParameterKeys::UserSetting, false);
    parameters.SetParameter(ParameterKeys::SettingCategory, QString());
    parameters.SetParameter(ParameterKeys::SettingName, QString());
    parameters.SetParameter(ParameterKeys::SettingDescription, QString());
    parameters.SetParameter(ParameterKeys::LocalizedNames, QVariantMap());
    parameters.SetParameter(ParameterKeys::LocalizedCategories, QVariantMap());
    parameters.SetParameter(ParameterKeys::LocalizedDescriptions, QVariantMap());
}

void Filter::OutputAreaDesired(IntRect const& request, FilterParameters const& parameters, IntRect& out)
{
    // Not clipped here: the final render intersects the result with the layer area afterwards.
    out = request;
}

void Filter::RegisterFrameworkParameterTypes()
{
    ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // Virtual answers choose the keys, so the derived filter must be constructed before this runs.
    if (GetOutputLayerSupport() != 0) {
        registry.AddParameter(ParameterKeys::NewLayer, QMetaType::Bool, QStringLiteral("Create New Layer"));
        // Nested on purpose: layer support 0 with intensity enabled registers neither key, leaving
        // eight; nonzero support gives ten.
        if (OutputIntensityEnabled())
            registry.AddParameter(ParameterKeys::OutputIntensity, QMetaType::Int, QStringLiteral("Output Intensity"));
    }
    registry.AddParameter(ParameterKeys::SettingName, QMetaType::QString, QString());
    registry.AddParameter(ParameterKeys::SettingCategory, QMetaType::QString, QString());
    registry.AddParameter(ParameterKeys::SettingDescription, QMetaType::QString, QString());
    registry.AddParameter(ParameterKeys::UserSetting, QMetaType::Bool, QString());
    registry.AddParameter(ParameterKeys::Modified, QMetaType::Bool, QString());
    registry.AddParameter(ParameterKeys::LocalizedNames, QMetaType::QVariantMap, QString());
    registry.AddParameter(ParameterKeys::LocalizedCategories, QMetaType::QVariantMap, QString());
    registry.AddParameter(ParameterKeys::LocalizedDescriptions, QMetaType::QVariantMap, QString());
}
