/*
 * Holds a single process-wide table whose lookups answer an unregistered key with a neutral value
 * instead of adding an entry.
 */
#include "filter/base/ParameterTypeRegistry.h"

ParameterTypeRegistry ParameterTypeRegistry::single;

void ParameterTypeRegistry::AddParameter(int key, int type, QString description)
{
    // Registering a key again replaces its earlier type and description.
    types.insert(key, myData{type, std::move(description)});
}

int ParameterTypeRegistry::GetTypeForKey(int key) const
{
    auto it = types.constFind(key);
    return it == types.constEnd() ? int(QMetaType::UnknownType) : it->type;
}

QString ParameterTypeRegistry::GetDescriptionForKey(int key) const
{
    auto it = types.constFind(key);
    return it == types.constEnd() ? QString() : it->description;
}
