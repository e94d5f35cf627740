/*
 * Registers each built-in control class with the factory manager so that layouts can create any of
 * them by its XML element name.
 */
#include "platform/ui/combobox.h"
#include "platform/ui/controls.h"
#include "platform/ui/edit.h"
#include "platform/ui/factory.h"
#include "platform/ui/listview.h"
#include "platform/ui/slider.h"
#include "platform/ui/tabctrl.h"
#include "platform/ui/tray.h"

namespace kb::ui {

// SWindow itself is registered too, under its class name "window".
void RegisterBuiltinControls(SWindowFactoryManager& mgr) {
  mgr.Register<SWindow>();
  mgr.Register<SStatic>();
  mgr.Register<SButton>();
  mgr.Register<SImageButton>();
  mgr.Register<SCheckBox>();
  mgr.Register<SRadioBox>();
  mgr.Register<SEdit>();
  mgr.Register<STabCtrl>();
  mgr.Register<STabPage>();
  mgr.Register<SComboBox>();
  mgr.Register<SSliderBar>();
  mgr.Register<SListView>();
  mgr.Register<SMCListView>();
  mgr.Register<SShellNotifyIcon>();
}

}  // namespace kb::ui
