/*
 * Collects the product and filter names from the application and filter objects that exist at the
 * moment of the call.
 */
#include "filter/settings/SettingFileIdentity.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "ui/app/BaseGraphicsApplication.h"

QString CurrentProductFolderName()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    return app ? app->GetProductFolderName() : QString();
}

SettingFileIdentity CurrentSettingFileIdentity()
{
    SettingFileIdentity identity;
    identity.productFolderName = CurrentProductFolderName();
    // The filter object can be there without holding a filter, so both pointers are tested before
    // the name is asked for.
    if (pGenFilter && pGenFilter->filter)
        identity.filterName = pGenFilter->filter->GetInternalFilterName();
    return identity;
}
