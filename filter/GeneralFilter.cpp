/*
 * Builds the one filter object a host works with and answers the host's calls by passing them to
 * the product's filter, its dialog, its settings files and the final render. The factories and the
 * render function sit in function-local statics and must be installed before the object or dialog
 * that needs them is made. Construction publishes the object through pGenFilter and hooks up
 * colour conversion before the product's filter is created. From then on currentParameters is the
 * shared state: UseTheseParameters merges values or a named setting file into it, and
 * GetCurrentParameters hands out a filtered copy.
 */
#include "filter/GeneralFilter.h"

#include <new>
#include <stdexcept>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QStringList>

#include "filter/Filter.h"
#include "filter/FinalRender.h"
#include "filter/IHostAdapter.h"
#include "filter/settings/SettingFileIdentity.h"
#include "filter/settings/SettingFileName.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "image/color/MVColor.h"
#include "ui/app/BaseGraphicsApplication.h"

GeneralFilter* pGenFilter = nullptr;

namespace {

// A function-local static is built on first use, so a factory can be installed even while other
// units' globals are still being initialised. The reference lets the setter assign through it.
GeneralFilter::FilterFactory& InstalledFilterFactory()
{
    static GeneralFilter::FilterFactory factory;
    return factory;
}

struct DialogHooks
{
    GeneralFilter::FilterDialogFactory factory;
    GeneralFilter::FilterDialogInitializer initializer;
};

DialogHooks& InstalledDialogHooks()
{
    static DialogHooks hooks;
    return hooks;
}

GeneralFilter::RenderFunction& InstalledRenderFunction()
{
    static GeneralFilter::RenderFunction render;
    return render;
}

} // namespace

// The filter library's compiled-in resources (registered outside any
// namespace, as the resource compiler's functions are global).
static void InitFrameworkResources()
{
    Q_INIT_RESOURCE(VorlenFilterResources);
}

static void CleanupFrameworkResources()
{
    Q_CLEANUP_RESOURCE(VorlenFilterResources);
}

void GeneralFilter::SetFilterFactory(FilterFactory factory)
{
    InstalledFilterFactory() = std::move(factory);
}

void GeneralFilter::SetFilterDialogFactory(FilterDialogFactory factory, FilterDialogInitializer initializer)
{
    // Both hooks are replaced together, so an initialiser never runs on a dialog from an earlier
    // factory.
    InstalledDialogHooks() = DialogHooks{std::move(factory), std::move(initializer)};
}

bool GeneralFilter::FilterDialogFactoryInstalled()
{
    return bool(InstalledDialogHooks().factory);
}

void GeneralFilter::SetRenderFunction(RenderFunction render)
{
    InstalledRenderFunction() = std::move(render);
}

IGeneralFilter* CreateGeneralFilter(IHostAdapter* host, int filterIndex)
{
    // Every exception from the constructor ends here as null, so the host never has to catch one.
    try {
        return new GeneralFilter(host, filterIndex);
    } catch (...) {
        return nullptr;
    }
}

void DeleteGeneralFilter(IGeneralFilter* filter)
{
    if (!filter)
        return;
    // The interface's destructor is protected and not virtual, so the object has to be deleted
    // through its concrete type. The cast yields null for another implementation, which is then
    // left alone.
    if (auto* general = dynamic_cast<GeneralFilter*>(filter))
        delete general;
}

void GeneralFilterConvertColor(ColorSpace from, short const* in, ColorSpace to, short* out)
{
    GeneralFilter* const current = pGenFilter;
    // A filter made without a host converts nothing either, and out keeps its values.
    if (current && current->host)
        current->host->ConvertColor(from, in, to, out);
}

GeneralFilter::GeneralFilter(IHostAdapter* hostAdapter, int filterIndex)
    : QObject(nullptr)
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    // The global and the hook are remembered before they are changed, so that a failed
    // construction can put back exactly what was there.
    GeneralFilter* const previousFilter = pGenFilter;
    const MVColor::ConvertColorFunction previousHook = MVColor::fnConvertColor;

    InitFrameworkResources();
    if (app)
        app->InitProductSpecificResources();
    // Host, global and hook are set before the filter is made, so code run by the factory or by
    // InitializeParameters can already convert colours through this object. The filter member is
    // still null while the factory runs.
    host = hostAdapter;
    pGenFilter = this;
    MVColor::fnConvertColor = &GeneralFilterConvertColor;
    try {
        filter = CreateFilter(filterIndex);
        filter->InitializeParameters(currentParameters);
    } catch (...) {
        // Leave nothing behind: the global, the hook and the resources go
        // back to how they were; the members are destroyed on the way out.
        pGenFilter = previousFilter;
        MVColor::fnConvertColor = previousHook;
        CleanupFrameworkResources();
        if (app)
            app->CleanupProductSpecificResources();
        // The destructor does not run for an object whose constructor throws, which is why the
        // clean-up is repeated above before the exception goes on.
        throw;
    }
}

GeneralFilter::~GeneralFilter()
{
    // The global is cleared only while it still points here, so an object that has since taken it
    // over stays reachable. The colour hook remains installed and does nothing while the global is
    // null.
    if (pGenFilter == this)
        pGenFilter = nullptr;
    CleanupFrameworkResources();
    if (BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance())
        app->CleanupProductSpecificResources();
}

// Never returns null: a missing factory and an index the factory does not know both throw, which
// the constructor relies on when it uses the result unchecked.
boost::shared_ptr<Filter> GeneralFilter::CreateFilter(int filterIndex)
{
    FilterFactory const& factory = InstalledFilterFactory();
    if (!factory)
        throw std::runtime_error("no filter factory installed");
    boost::shared_ptr<Filter> made = factory(filterIndex);
    if (!made)
        throw std::runtime_error("no filter for this index");
    // The index is stored before the types are registered; the dialog and the localised name are
    // later looked up by it.
    made->filterIndex = filterIndex;
    made->RegisterParameterTypes();
    return made;
}

boost::shared_ptr<QDialog> GeneralFilter::CreateFilterDialog(QWidget* parent, int filterIndex)
{
    DialogHooks const& hooks = InstalledDialogHooks();
    if (!hooks.factory)
        throw std::runtime_error("no filter dialog factory installed");
    boost::shared_ptr<QDialog> dialog = hooks.factory(parent, filterIndex);
    if (!dialog)
        throw std::runtime_error("no filter dialog for this index");
    return dialog;
}

// Returns 0 when the dialog is accepted, 1 when it is rejected and -1 for any other result code.
// Exceptions become error results and do not reach the host.
MVResult GeneralFilter::RunUserInterface()
{
    // A filter made without a host has no window to show a dialog over.
    if (!host)
        return MVResult(MVResult::Error);
    try {
        QWidget* const parent = host->GetHostWindow();
        // The shared pointer owns the dialog for this one run and destroys it on every way out,
        // including an exception.
        const boost::shared_ptr<QDialog> dialog = CreateFilterDialog(parent, filter->filterIndex);
        if (FilterDialogInitializer const& init = InstalledDialogHooks().initializer)
            init(*dialog);
        // The host learns of the dialog after its initialisation and before exec, which blocks
        // until the dialog closes.
        host->SetFilterDialog(dialog.get());
        const int result = dialog->exec();
        if (result == QDialog::Accepted)
            return MVResult(0);
        if (result == QDialog::Rejected)
            return MVResult(1);
        return MVResult(-1);
    } catch (std::bad_alloc const&) {
        return MVResult(MVResult::OutOfMemory);
    } catch (...) {
        return MVResult(MVResult::Error);
    }
}

MVResult GeneralFilter::Render()
{
    RenderFunction const& render = InstalledRenderFunction();
    if (!render)
        return MVProcess::ProcessImage(host, this);
    return render(host, this);
}

QVariantMap GeneralFilter::MapFromText(QString const& text)
{
    QVariantMap map;
    // Empty parts are kept because position gives each piece its meaning: dropping an empty value
    // would shift all later entries by one.
    const QStringList pieces = text.split(QStringLiteral(" -=- "), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Integer division ignores an incomplete last entry: "a -=- int -=- 5 -=- b" gives 4 pieces,
    // so 1 triple, and only a = 5 is stored. Empty text gives no triple and an empty map.
    const qsizetype triples = pieces.size() / 3;
    for (qsizetype k = 0; k < triples; ++k) {
        QString const& key = pieces[3 * k];
        const QMetaType type = QMetaType::fromName(pieces[3 * k + 1].toLatin1());
        // A type name that names no type gives no value: the entry is dropped.
        if (!type.isValid())
            continue;
        QVariant value(pieces[3 * k + 2]);
        // When the text cannot be converted, the value still takes the named type but is left
        // cleared, and the entry is kept. For a repeated key the last entry wins.
        value.convert(type);
        map.insert(key, value);
    }
    return map;
}

MVResult GeneralFilter::LoadNamedSetting(FilterParametersMap const& given, FilterParametersMap& work)
{
    const bool userSetting = given.GetParameter<bool>(ParameterKeys::UserSetting);
    const QString folder = userSetting ? GetUserSettingsFolderPath() : GetFactorySettingsFolderPath();
    if (folder.isEmpty())
        return MVResult(MVResult::Error);
    // The name and the category are outside input: the file name follows the
    // one naming rule (which leaves no path separator), and the file must lie
    // in the filter's settings folder once links are resolved.
    const QString fileName =
        SettingFileNameFromCategoryAndName(given.GetParameter<QString>(ParameterKeys::SettingCategory),
                                           given.GetParameter<QString>(ParameterKeys::SettingName));
    const QString filterFolder = FilterSettingsFolder(folder, filter->GetInternalFilterName());
    const QString path = filterFolder + u'/' + fileName;
    if (!FileLiesInFolder(path, filterFolder))
        return MVResult(MVResult::Error);

    XMLSettingReader reader;
    // Reading goes into a copy, so a file that fails halfway leaves work as it was. Starting from
    // work keeps the given entries that the file does not set.
    FilterParametersMap loaded = work;
    if (!reader.ReadSettingsFromFile(QFileInfo(path).canonicalFilePath(), loaded))
        return MVResult(MVResult::Error);
    // Set after the read, so the flag that chose the folder stands whatever the file held for it.
    loaded.SetParameter(ParameterKeys::UserSetting, QVariant(userSetting));
    work = loaded;
    return MVResult(0);
}

// Merges the given values into currentParameters: keys that are not given keep their present
// values. A named setting that fails to load returns before anything is changed or signalled.
MVResult GeneralFilter::UseTheseParameters(FilterParametersMap const& given)
{
    FilterParametersMap work = given;
    const auto& m = given.map;
    // Exactly four entries including these three keys are a request to load a setting by name. A
    // larger map that also holds the three keys, such as a full parameter set, is taken as the
    // values themselves.
    if (m.size() == 4 && m.contains(ParameterKeys::SettingCategory) && m.contains(ParameterKeys::UserSetting) &&
        m.contains(ParameterKeys::SettingName)) {
        const MVResult loaded = LoadNamedSetting(given, work);
        if (!loaded.Succeeded())
            return loaded;
    }
    ParameterTypeRegistry const& registry = ParameterTypeRegistry::single;
    for (auto it = work.map.constBegin(); it != work.map.constEnd(); ++it) {
        // A map parameter may arrive as text; the registered type of its key tells it from a
        // genuine text parameter, which is stored unchanged.
        if (it.value().typeId() == QMetaType::QString && registry.GetTypeForKey(it.key()) == QMetaType::QVariantMap)
            currentParameters.SetParameter(it.key(), QVariant(MapFromText(it.value().toString())));
        else
            currentParameters.SetParameter(it.key(), it.value());
    }
    emit newSettingLoaded();
    return MVResult(0);
}

MVResult GeneralFilter::GetCurrentParameters(FilterParametersMap& out)
{
    out = currentParameters;
    // The unsaved keys are removed from the copy only; currentParameters still holds them.
    for (int key : ParameterTypeRegistry::single.unsavedKeys)
        out.map.remove(key);
    return MVResult(0);
}

QString GeneralFilter::GetFilterName()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    return app ? app->GetLocalizedFilterName(filter->filterIndex) : QString();
}

QString GeneralFilter::GetFilterUniqueIdentifier()
{
    return QString::fromLatin1(filter->GetFilterUniqueString());
}

QString GeneralFilter::GetProductSubpath() const
{
    return QStringLiteral("Morvane/") + CurrentProductFolderName();
}

QString GeneralFilter::GetUserSettingsFolderPath()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    if (!app)
        return QString();
    // Without a user data folder there are no user settings (never a folder
    // made relative to the working folder or at the root).
    const QString base = app->GetUserApplicationDataPath();
    if (base.isEmpty())
        return QString();
    const QDir baseDir(base);
    const QString sub = GetProductSubpath();
    // The folder is created on first use, with any missing parents. If that fails, the empty
    // result makes LoadNamedSetting report an error.
    if (!baseDir.exists(sub) && !baseDir.mkpath(sub))
        return QString();
    return QDir(baseDir.filePath(sub)).absolutePath();
}

QString GeneralFilter::GetFactorySettingsFolderPath()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    if (!app)
        return QString();
    const QString base = app->GetCommonApplicationDataPath();
    if (base.isEmpty())
        return QString();
    const QDir baseDir(base);
    const QString sub = GetProductSubpath();
    // Unlike the user folder, this one is only looked for and never created; a plain file of that
    // name does not count.
    if (!QFileInfo(baseDir.filePath(sub)).isDir())
        return QString();
    return QDir(baseDir.filePath(sub)).absolutePath();
}

bool GeneralFilter::DrawsOutside()
{
    // This and the queries below need no null check, because construction fails unless a filter
    // was made.
    return filter->Draws_Outside();
}

bool GeneralFilter::SupportsAutoSelecting()
{
    return filter->Support_AutoSelecting();
}

bool GeneralFilter::SupportsCMYK()
{
    return filter->Supports_CMYK();
}

bool GeneralFilter::SupportsGrayscale()
{
    return filter->Supports_Grayscale();
}

Vector2<int> GeneralFilter::GetMinimumSelectionSize()
{
    return filter->GetMinimumSelectionSize();
}

bool GeneralFilter::RequiresShape()
{
    return filter->Requires_Shape();
}

bool GeneralFilter::RequiresExplicitSelection()
{
    return filter->Requires_Explicit_Selection();
}

int32_t GeneralFilter::GetOutputLayerSupport() const
{
    return filter->GetOutputLayerSupport();
}
