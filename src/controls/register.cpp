/*
 * Registers the six extended control classes with a window factory manager so layouts can create
 * them. The application overload forwards to the application's factories.
 */
#include "controls/register.h"

#include "controls/anim_img.h"
#include "controls/check_ex.h"
#include "controls/edit_ex.h"
#include "controls/tab_ctrl2.h"
#include "platform/ui/app.h"

namespace kb::controls {

void RegisterExtendedControls(ui::SWindowFactoryManager& factories) {
  factories.Register<STabPage2>();
  factories.Register<STabCtrl2>();
  factories.Register<SAnimImg>();
  factories.Register<SEditEx>();
  factories.Register<SRadioBoxEx>();
  factories.Register<SCheckBoxEx>();
}

void RegisterExtendedControls(ui::SApplication& app) { RegisterExtendedControls(app.Factories()); }

}  // namespace kb::controls
