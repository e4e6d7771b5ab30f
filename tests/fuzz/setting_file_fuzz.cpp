// Fuzz target: setting files (and the same bytes as the string form) through
// the reader and the validator.
#include <cmath>

#include <QFile>

#include "FuzzSupport.h"
#include "filter/Filter.h"
#include "filter/base/FilterParameters.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingText.h"

namespace {

// Fills the shared registry with keys of int, bool, string, double and map type; CheckRead has a
// branch for the last three.
void RegisterKeys()
{
    ParameterTypeRegistry& r = ParameterTypeRegistry::single;
    r.AddParameter(FourCC("VLmb"), QMetaType::Int, QStringLiteral("Vorlen Amount"));
    r.AddParameter(FourCC("VLqb"), QMetaType::Bool, QStringLiteral("Use Vorlen 1 Kernels"));
    r.AddParameter(FourCC("VLas"), QMetaType::QString, QStringLiteral("Aperture Shape"));
    r.AddParameter(FourCC("TSdb"), QMetaType::Double, QString());
    for (int key : {ParameterKeys::SettingName, ParameterKeys::SettingCategory, ParameterKeys::SettingDescription})
        r.AddParameter(key, QMetaType::QString, QString());
    for (int key : {ParameterKeys::LocalizedNames, ParameterKeys::LocalizedCategories,
                    ParameterKeys::LocalizedDescriptions})
        r.AddParameter(key, QMetaType::QVariantMap, QString());
}

// In UTF-16 a character beyond U+FFFF takes two units. Text that the replacement leaves unchanged
// has no unit without its partner.
bool Whole(QString const& text)
{
    return XMLSettingText::ReplaceLoneSurrogates(text) == text;
}

// Picks the check by the type each value is stored with; int and bool values pass without one.
void CheckRead(FilterParametersMap const& map)
{
    for (auto it = map.map.cbegin(); it != map.map.cend(); ++it) {
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::QString)
            Fuzz::Require(Whole(value.toString()), "no half characters in texts read");
        // Text such as nan or inf can be parsed as a double, so a reader has to turn it away for
        // this to hold.
        if (value.typeId() == QMetaType::Double)
            Fuzz::Require(std::isfinite(value.toDouble()), "numbers read are finite");
        if (value.typeId() == QMetaType::QVariantMap) {
            // toMap returns a map by value, so it is kept in a local: iterators taken from two
            // separate calls would belong to different maps.
            const QVariantMap texts = value.toMap();
            Fuzz::Require(texts.size() <= XMLSettingReader::kMaxLanguageEntries, "language entries are bounded");
            for (auto t = texts.cbegin(); t != texts.cend(); ++t)
                Fuzz::Require(Whole(t.key()) && Whole(t.value().toString()), "no half characters in languages");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The static initialiser runs on the first input only, and before the first reader is made.
    static const bool registered = (RegisterKeys(), true);
    (void)registered;
    XMLSettingReader reader(QStringLiteral("Vorlen 2"));
    const QString path = Fuzz::WriteInput(QStringLiteral("input.f1s"), data, size);

    FilterParametersMap map;
    // This map already holds a value when the file is read into it, while fromString below starts
    // empty.
    map.SetParameter(FourCC("VLmb"), 10);
    reader.ReadSettingsFromFile(path, map);
    CheckRead(map);
    QString name, category, description;
    // The three names are looked at only when the validator accepts the file.
    if (reader.ValidateSettingInFile(path, QStringLiteral("Vorlen"), name, category, description))
        Fuzz::Require(Whole(name) && Whole(category) && Whole(description), "no half characters in listed names");

    // The string form of the last-used parameters.
    FilterParametersMap fromString;
    // fromUtf8 puts U+FFFD in place of invalid bytes, so this path gets valid text where the file
    // path gets the raw bytes.
    reader.ReadSettingsFromXMLString(QString::fromUtf8(reinterpret_cast<char const*>(data), qsizetype(size)),
                                     fromString);
    CheckRead(fromString);
    return 0;
}
