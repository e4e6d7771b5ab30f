// The help menu's commands of the filter window: each opens one target (the
// manual, a page of the maker's site, the messages page or the about box).
#include "filter/GeneralFilter.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/dialog/FilterDialog.h"
#include "ui/dialog/HelpTargets.h"

void FilterDialog::Help()
{
    HelpTargets::OpenManual(this);
}

void FilterDialog::OnHelpMenuAbout()
{
    HelpTargets::ShowAboutBox(this);
}

void FilterDialog::OnHelpMenuOpenKestrinMessages()
{
    HelpTargets::OpenMessagesPage(messagesBanner);
}

void FilterDialog::OnHelpMenuSupportWebPage()
{
    HelpTargets::OpenWebPage(this, HelpTargets::SupportPageAddress());
}

void FilterDialog::OnHelpMenuOnlineForum()
{
    HelpTargets::OpenWebPage(this, HelpTargets::ForumAddress());
}

void FilterDialog::OnHelpMenuProductHomePage()
{
    if (BaseGraphicsApplication* app = BaseGraphicsApplication::Instance())
        HelpTargets::OpenWebPage(this, app->ProductUrl());
}

void FilterDialog::OnHelpMenuVideoTutorials()
{
    if (BaseGraphicsApplication* app = BaseGraphicsApplication::Instance())
        HelpTargets::OpenWebPage(this, app->GetVideoTutorialLink());
}

void FilterDialog::OnHelpMenuMorvaneHomePage()
{
    HelpTargets::OpenWebPage(this, HelpTargets::MakerHomePageAddress());
}
