/*
 * Implements SMessageBox with a private dialog built from the message box layout. OnInitDialog
 * fills the caption, text and icon, then resizes the dialog so the wrapped text fits. After that
 * it sets up to three named buttons from the button set in the type's low four bits. Each shown
 * button ends the dialog with its own id, and Escape ends it with an id chosen during init.
 * SMessageBox creates the dialog and runs it modally.
 */
#include "platform/ui/msgbox.h"

#include "platform/ui/controls.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/tabctrl.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>
#include <array>
#include <vector>

namespace kb::ui {
namespace {

struct ButtonDef {
  int id;
  const char* text;
};

// Only the low four bits choose the set. Any other value, including kMbOk or 2, gives a single OK.
// The order matters: the last entry becomes the Escape answer.
std::vector<ButtonDef> ButtonsFor(unsigned type) {
  switch (type & 0xF) {
    case kMbOkCancel: return {{kIdOk, "OK"}, {kIdCancel, "Cancel"}};
    case kMbYesNoCancel: return {{kIdYes, "Yes"}, {kIdNo, "No"}, {kIdCancel, "Cancel"}};
    case kMbYesNo: return {{kIdYes, "Yes"}, {kIdNo, "No"}};
    default: return {{kIdOk, "OK"}};
  }
}

class MessageBoxDlg : public SHostDialog {
 public:
  MessageBoxDlg(QString text, QString caption, unsigned type)
      : SHostDialog(QStringLiteral("LAYOUT:SYS_XML_MSGBOX")), m_text(std::move(text)),
        m_caption(std::move(caption)), m_type(type) {}

  int OnInitDialog() override {
    SetTitle(m_caption, false);
    if (auto* t = FindChildByName(QStringLiteral("msgtitle"))) t->SetWindowText(m_caption, false);
    if (auto* t = FindChildByName(QStringLiteral("msgtext"))) t->SetWindowText(m_text, false);
    if (auto* icon = FindChildByName(QStringLiteral("msgicon"))) {
      // For example, kMbIconWarning 0x30 gives kind 3 and skin state 2. Kind 0 or above 4 hides
      // the icon, so kState[0] is never read.
      const unsigned kind = (m_type & 0xF0) >> 4;  // 1 error, 2 question, 3 warning, 4 info
      static constexpr std::array<int, 5> kState = {-1, 3, 1, 2, 0};
      icon->SetVisible(kind >= 1 && kind <= 4);
      if (kind >= 1 && kind <= 4) icon->SetSkinState(kState[kind]);
    }
    FitText();
    const auto defs = ButtonsFor(m_type);
    // Yes/No answers Escape with No. Every other set uses its last button: Cancel for OK/Cancel
    // and Yes/No/Cancel, OK when alone.
    m_escape = defs.size() == 2 && defs[1].id == kIdNo ? kIdNo : defs.back().id;
    // With only an OK button, kMbDefButton2 falls back to the first button.
    const std::size_t focused = (m_type & kMbDefButton2) && defs.size() > 1 ? 1 : 0;
    SWindow* scope = this;
    if (auto* sw = FindChildByName<STabCtrl>(QStringLiteral("btnSwitch"))) {
      // Pages are indexed by button count minus one, so three buttons select page 2. Buttons are
      // then searched only in that page, or in the whole dialog when there is no switch or page.
      sw->SetCurSel(static_cast<int>(defs.size()) - 1, false);
      if (STabPage* page = sw->GetItem(sw->GetCurSel())) scope = page;
    }
    static constexpr std::array<const char*, 3> kNames = {"button1st", "button2nd", "button3rd"};
    for (size_t i = 0; i < kNames.size(); ++i) {
      SWindow* b = scope->FindChildByName(QString::fromLatin1(kNames[i]));
      // Names missing from the layout are skipped. Buttons beyond the set are hidden rather than
      // removed.
      if (!b) continue;
      b->SetVisible(i < defs.size());
      if (i >= defs.size()) continue;
      b->SetWindowText(QString::fromLatin1(defs[i].text));
      b->SetID(defs[i].id);
      const int code = defs[i].id;
      b->SubscribeEvent(kEvtCmd, [this, code](EventArgs&) {
        EndDialog(code);
        return true;
      });
      if (i == focused) {
        // The focus policy is raised so the chosen button can accept keyboard focus before
        // setFocus.
        b->setFocusPolicy(Qt::StrongFocus);
        b->setFocus();
      }
    }
    return 0;
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      EndDialog(m_escape);
      return;
    }
    SHostDialog::keyPressEvent(e);
  }

 private:
  // Widens the box up to kMaxWidth, then makes it as tall as the wrapped
  // text needs: translations run longer than the layout's sample.
  void FitText() {
    SWindow* text = FindChildByName(QStringLiteral("msgtext"));
    if (!text) return;
    // Multi-line mode is set before laying out so the measured area is the wrapping text area.
    text->SetAttribute(QStringLiteral("multilines"), QStringLiteral("1"));
    UpdateChildrenPosition();
    const QRect area = text->geometry();
    // The spare sizes are everything around the text area. They are assumed to stay fixed when the
    // dialog grows.
    const int spare_w = width() - area.width(), spare_h = height() - area.height();
    const QFontMetrics metrics(text->font());
    const int one_line = metrics.horizontalAdvance(m_text) + 8;
    constexpr int kMaxWidth = 640;
    // For example, a 400-wide dialog with a 300-wide text area has spare 100. A text 800 px long
    // on one line gives min(640, 908) = 640 wide, wrapped into 540 px. The dialog never shrinks
    // below its layout size.
    const int w = std::max(width(), std::min(kMaxWidth, one_line + spare_w));
    // The very tall rectangle keeps the height measurement from being cut off.
    const QRect needed = metrics.boundingRect(QRect(0, 0, w - spare_w, 100000), Qt::TextWordWrap, m_text);
    const int h = std::max(height(), needed.height() + spare_h + 8);
    if (w != width() || h != height()) {
      resize(w, h);
      UpdateChildrenPosition();
    }
  }

  QString m_text;
  QString m_caption;
  unsigned m_type;
  int m_escape = kIdCancel;
};

}  // namespace

int SMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) {
  MessageBoxDlg dlg(text, caption, type);
  // Returns 0 when the dialog cannot be created from its layout.
  if (!dlg.Create(owner)) return 0;
  return dlg.DoModal(owner);
}

}  // namespace kb::ui
