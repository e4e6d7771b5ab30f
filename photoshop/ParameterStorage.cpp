// Where the plug-in keeps its parameters in the host: the parameter block
// (the record's parameters handle, ParameterBlock's byte form) and the
// scripting descriptor (one key per parameter), which also carries the
// new-layer keys to and from the companion automation plug-in. Every failure
// here is silent: a missing suite, handle or descriptor skips its step, a
// host call that fails skips its value.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <QStringList>

#include "filter/GeneralFilter.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "photoshop/FilterGlobals.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/ParameterBlock.h"
#include "photoshop/PhotoshopHostAdapter.h"
#include "photoshop/PhotoshopSelectorHandler.h"

namespace {

constexpr DescriptorKeyID kApplyingKey = HostFourCC("NLap");
constexpr const char* kRunningFromCompanionKey = "Running from MVPendrel";
// The companion plug-in's keys that never reach the filter.
constexpr DescriptorKeyID kCompanionKeys[] = {HostFourCC("NLab"), HostFourCC("NLdu"), HostFourCC("NLde"),
                                              HostFourCC("NLfi"), HostFourCC("NLrr"), HostFourCC("NLis"),
                                              HostFourCC("NLlo"), HostFourCC("NLfn"), HostFourCC("NLav")};
constexpr const char* kMapFieldSeparator = " -=- ";

// The text form of a map-valued parameter: key, type name and value of every
// entry, all fields joined by the separator.
QString MapText(QVariantMap const& map)
{
    QStringList entries;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        entries << QStringLiteral("%1 -=- %2 -=- %3")
                       .arg(it.key(), QString::fromLatin1(it.value().typeName()), it.value().toString());
    return entries.join(QString::fromLatin1(kMapFieldSeparator));
}

// The value a descriptor entry of this type gives for a parameter the
// registry types as registryType; invalid when it does not fit.
QVariant Accepted(int key, QVariant const& value)
{
    ParameterTypeRegistry const& registry = ParameterTypeRegistry::single;
    if (!registry.IsRegistered(key) || registry.unsavedKeys.contains(key))
        return QVariant();
    const int type = registry.GetTypeForKey(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return type == QMetaType::Bool ? value : QVariant();
    case QMetaType::Int:
        if (type == QMetaType::Int)
            return value;
        // A script may give a whole number for a fractional parameter.
        if (type == QMetaType::Double)
            return QVariant(double(value.toInt()));
        return QVariant();
    case QMetaType::Double:
        return type == QMetaType::Double && std::isfinite(value.toDouble()) ? value : QVariant();
    case QMetaType::QString:
        // A map-valued parameter travels as its text form.
        return type == QMetaType::QString || type == QMetaType::QVariantMap ? value : QVariant();
    default:
        return QVariant();
    }
}

// A ZString of the text, put under key and released; false without the suite.
void PutText(PIActionDescriptor descriptor, DescriptorKeyID key, QString const& text)
{
    if (!s_ASZStringSuite)
        return;
    ASZString z = nullptr;
    if (s_ASZStringSuite->MakeFromUnicode(reinterpret_cast<ASUnicode const*>(text.utf16()), size_t(text.size()),
                                          &z) != kSPNoError ||
        !z)
        return;
    s_PSActionDescriptor->PutZString(descriptor, key, z);
    s_ASZStringSuite->Release(z);
}

// The text of a ZString entry; false when it cannot be had.
bool GetText(PIActionDescriptor descriptor, DescriptorKeyID key, QString& text)
{
    ASZString z = nullptr;
    if (s_PSActionDescriptor->GetZString(descriptor, key, &z) != noErr || !z)
        return false;
    bool ok = false;
    uint32_t length = 0;
    // A bound on what a host may hand over as one parameter's text.
    constexpr uint32_t kMaxUnits = 16u * 1024 * 1024;
    if (s_ASZStringSuite->LengthAsUnicodeCString(z, &length) == kSPNoError && length <= kMaxUnits) {
        std::vector<ASUnicode> units(size_t(length) + 1, 0);
        if (length == 0 || s_ASZStringSuite->AsUnicodeCString(z, units.data(), length, false) == kSPNoError) {
            units.back() = 0;
            text = QString::fromUtf16(reinterpret_cast<char16_t const*>(units.data()));
            ok = true;
        }
    }
    s_ASZStringSuite->Release(z);
    return ok;
}

} // namespace

void PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(FilterParametersMap& map)
{
    try {
        Handle h = gFilterRecord ? gFilterRecord->parameters : nullptr;
        if (!h || !*h)
            return;
        // The stored count is taken on trust only as far as the handle reaches.
        qint64 size = -1;
        if (gFilterRecord->handleProcs && gFilterRecord->handleProcs->getSizeProc)
            size = gFilterRecord->handleProcs->getSizeProc(h);
        if (size < 0)
            return;
        QByteArray stream;
        if (!ParameterBlock::StreamOfBlock(*h, size, stream)) {
            map.map.clear();
            return;
        }
        // A damaged stream leaves the map empty: the filter keeps its values.
        ParameterBlock::ReadStream(stream, map.map);
    } catch (...) {
    }
}

void PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(FilterParametersMap& map)
{
    try {
        if (!gFilterRecord || !gFilterRecord->handleProcs)
            return;
        const QByteArray block = ParameterBlock::MakeBlock(map.map);
        if (gFilterRecord->parameters) {
            MVPhotoshopUtil::HostDisposeHandle(gFilterRecord->parameters);
            gFilterRecord->parameters = nullptr;
        }
        Handle h = MVPhotoshopUtil::HostNewHandle(int32_t(block.size()));
        if (!h || !*h)
            return;
        std::memcpy(*h, block.constData(), size_t(block.size()));
        gFilterRecord->parameters = h;
    } catch (...) {
    }
}

void PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(FilterParametersMap& map)
{
    if (!s_PSActionDescriptor || !gFilterRecord || !gFilterRecord->descriptorParameters ||
        !gFilterRecord->descriptorParameters->descriptor)
        return;
    PIActionDescriptor descriptor = nullptr;
    if (s_PSActionDescriptor->HandleToDescriptor(gFilterRecord->descriptorParameters->descriptor, &descriptor) !=
            noErr ||
        !descriptor)
        return;
    uint32_t count = 0;
    if (s_PSActionDescriptor->GetCount(descriptor, &count) != noErr || count == 0) {
        s_PSActionDescriptor->Free(descriptor);
        return;
    }

    Boolean applying = 0;
    if (s_PSActionDescriptor->HasKey(descriptor, kApplyingKey, &applying) == noErr && applying) {
        // A run on the companion plug-in's behalf: its descriptor holds no
        // parameters of the filter.
        PIActionDescriptor running = nullptr;
        const OSErr error = s_SPRegistry ? s_SPRegistry->Get(kRunningFromCompanionKey, &running) : paramErr;
        if (error != noErr || running) {
            if (gFilterGlobals)
                gFilterGlobals->applyingInNewLayer = true;
        }
        if (running)
            s_PSActionDescriptor->Free(running);
        s_PSActionDescriptor->Free(descriptor);
        return;
    }

    if (gFilterGlobals && gFilterGlobals->adapter)
        gFilterGlobals->adapter->SetScripted(true);
    // The descriptor replaces the parameter block's values.
    map.map.clear();
    for (uint32_t index = 0; index < count; ++index) {
        DescriptorKeyID key = 0;
        if (s_PSActionDescriptor->GetKey(descriptor, index, &key) != noErr)
            continue;
        DescriptorTypeID type = 0;
        if (s_PSActionDescriptor->GetType(descriptor, key, &type) != noErr)
            continue;
        QVariant value;
        if (type == typeText) {
            QString text;
            if (s_ASZStringSuite && GetText(descriptor, key, text))
                value = QVariant(text);
        } else if (type == typeBoolean) {
            Boolean b = 0;
            if (s_PSActionDescriptor->GetBoolean(descriptor, key, &b) == noErr)
                value = QVariant(b != 0);
        } else if (type == typeFloat) {
            double d = 0;
            if (s_PSActionDescriptor->GetFloat(descriptor, key, &d) == noErr)
                value = QVariant(d);
        } else if (type == typeInteger) {
            int32_t i = 0;
            if (s_PSActionDescriptor->GetInteger(descriptor, key, &i) == noErr)
                value = QVariant(int(i));
        }
        if (!value.isValid())
            continue;
        // The companion's own keys are removed below whatever they hold.
        bool companion = false;
        for (DescriptorKeyID k : kCompanionKeys)
            companion = companion || k == key;
        const QVariant accepted = companion ? value : Accepted(int(key), value);
        if (accepted.isValid())
            map.map.insert(int(key), accepted);
    }
    s_PSActionDescriptor->Free(descriptor);
    for (DescriptorKeyID k : kCompanionKeys)
        map.map.remove(int(k));
}

void PhotoshopSelectorHandler::WriteNewLayerParametersToHostScriptingSystem(FilterParametersMap& map,
                                                                            PIActionDescriptor descriptor)
{
    IGeneralFilter* filter = gFilterGlobals ? gFilterGlobals->filter : nullptr;
    if (!filter || !s_PSActionDescriptor)
        return;
    const int32_t support = filter->GetOutputLayerSupport();
    s_PSActionDescriptor->PutString(descriptor, HostFourCC("NLav"), "3");
    s_PSActionDescriptor->PutBoolean(descriptor, HostFourCC("NLab"), 1);
    s_PSActionDescriptor->PutBoolean(descriptor, HostFourCC("NLdu"), support == 3);
    s_PSActionDescriptor->PutBoolean(descriptor, HostFourCC("NLde"), support == 4);
    s_PSActionDescriptor->PutBoolean(descriptor, HostFourCC("NLis"), MVPhotoshopUtil::LayerWithoutSelection());
    if (map.map.contains(ParameterKeys::OutputIntensity))
        s_PSActionDescriptor->PutInteger(descriptor, HostFourCC("NLlo"),
                                         map.GetParameter<int>(ParameterKeys::OutputIntensity));
    PutText(descriptor, HostFourCC("NLfn"), filter->GetFilterName());
    const QByteArray identifier = filter->GetFilterUniqueIdentifier().toLocal8Bit();
    s_PSActionDescriptor->PutString(descriptor, HostFourCC("NLfi"), identifier.constData());
}

void PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(FilterParametersMap& map)
{
    IGeneralFilter* filter = gFilterGlobals ? gFilterGlobals->filter : nullptr;
    if (!filter || filter->GetCurrentParameters(map) != 0)
        return;
    if (!s_PSActionDescriptor || !gFilterRecord)
        return;
    PIActionDescriptor descriptor = nullptr;
    if (s_PSActionDescriptor->Make(&descriptor) != noErr || !descriptor)
        return;
    if (gFilterGlobals->outputOnNewLayer)
        WriteNewLayerParametersToHostScriptingSystem(map, descriptor);
    for (auto it = map.map.constBegin(); it != map.map.constEnd(); ++it) {
        const DescriptorKeyID key = DescriptorKeyID(it.key());
        QVariant const& value = it.value();
        switch (value.typeId()) {
        case QMetaType::Bool:
            s_PSActionDescriptor->PutBoolean(descriptor, key, value.toBool());
            break;
        case QMetaType::Int:
            s_PSActionDescriptor->PutInteger(descriptor, key, value.toInt());
            break;
        case QMetaType::Double:
            s_PSActionDescriptor->PutFloat(descriptor, key, value.toDouble());
            break;
        case QMetaType::QString:
            PutText(descriptor, key, value.toString());
            break;
        case QMetaType::QVariantMap:
            PutText(descriptor, key, MapText(value.toMap()));
            break;
        default:
            break;
        }
    }
    if (PIDescriptorParameters* parameters = gFilterRecord->descriptorParameters) {
        if (parameters->descriptor && gFilterRecord->handleProcs) {
            gFilterRecord->handleProcs->disposeProc(parameters->descriptor);
            parameters->descriptor = nullptr;
        }
        PIDescriptorHandle handle = nullptr;
        if (s_PSActionDescriptor->AsHandle(descriptor, &handle) == noErr)
            parameters->descriptor = handle;
    }
    s_PSActionDescriptor->Free(descriptor);
}
