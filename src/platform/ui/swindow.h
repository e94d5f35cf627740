#pragma once
// SWindow: the base of every control built from a layout.
//
// Writing a new control class:
//   1. Derive from SWindow or from a built-in control (SCheckBox, SEdit,
//      STabCtrl ...) and put KB_UI_CLASS(ThisClass, BaseClass, "xmlname") in
//      the public part. The XML class name is the element name in layouts;
//      IsClass() then answers true for it and for every base class.
//   2. Register a factory: SApplication::Instance().Factories()
//          .Register<ThisClass>();   // keyed by ThisClass::GetClassName()
//   3. Parse your own attributes by overriding
//          bool SetAttribute(const QString& name, const QString& value)
//      returning true for the ones you handle and the base's result for the
//      rest. OnInitFinished() runs once all attributes and children are set.
//   4. Paint by overriding OnPaint(QPainter&); GetClientRect() is the area,
//      GetState() the hover/pushed/checked/disabled flags, SSkin::Draw draws
//      a skin state or frame. Call Invalidate() to repaint.
//   5. Pointer: override OnMouseHover()/OnMouseLeave() (call the base, which
//      keeps the hover state and raises kEvtMouseHover/kEvtMouseLeave), and
//      OnLButtonDown/OnLButtonUp/OnMouseMove returning true when consumed.
//   6. Raise events with FireEvent(e); subscribers get them first, then the
//      host window's OnEvent when nobody handled them.
//   7. Animations: GetHostWnd()->Timeline().Register(this-as-ITimelineHandler)
//      when created, Unregister in the destructor; each tick is 10 ms.
//
// Controls are QWidgets: the tree of layout controls is kept separately
// (GetChildren()), so internal Qt widgets and list rows are never found by
// FindChildByName/FindChildByID.

#include "platform/ui/events.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace pugi {
class xml_node;
}

namespace kb::ui {

class SHostWnd;
class SSkin;

#define KB_UI_CLASS(ThisClass, BaseClass, xmlName)                          \
 public:                                                                    \
  static const char* GetClassName() { return xmlName; }                     \
  const char* GetObjectClass() const override { return xmlName; }           \
  bool IsClass(const QString& cls) const override {                         \
    return cls.compare(QLatin1String(xmlName), Qt::CaseInsensitive) == 0 || \
           BaseClass::IsClass(cls);                                         \
  }                                                                         \
                                                                            \
 private:

// Position given in a layout's "pos" attribute. Each value is a pixel
// offset; a leading '-' counts from the parent's right or bottom edge and a
// leading '@' (third and fourth value only) is a size instead of an edge.
struct PosSpec {
  struct Value {
    int v = 0;
    bool fromFar = false;
    bool isSize = false;
  };
  int count = 0;  // 0 (none), 2 (x,y) or 4
  Value val[4];
  static PosSpec Parse(const QString& s);
  // The rectangle inside an area of `area` size; with two values it has the
  // `desired` size, with none it is the whole area.
  QRect Resolve(const QSize& area, const QSize& desired) const;
};

inline constexpr unsigned kStateNormal = 0;
inline constexpr unsigned kStateHover = 1;
inline constexpr unsigned kStatePushed = 2;
inline constexpr unsigned kStateChecked = 4;
inline constexpr unsigned kStateDisabled = 8;

class SWindow : public QWidget {
 public:
  explicit SWindow(QWidget* parent = nullptr);
  ~SWindow() override;
  SWindow(const SWindow&) = delete;
  SWindow& operator=(const SWindow&) = delete;

  static const char* GetClassName() { return "window"; }
  virtual const char* GetObjectClass() const { return "window"; }
  virtual bool IsClass(const QString& cls) const;

  // Identity.
  QString GetName() const { return m_name; }
  void SetName(const QString& name);
  int GetID() const { return m_id; }
  void SetID(int id) { m_id = id; }
  std::uintptr_t GetUserData() const { return m_userData; }
  void SetUserData(std::uintptr_t d) { m_userData = d; }

  // Attributes: the layout loader calls SetAttribute for each XML attribute.
  // Returns true when the attribute was understood. Unknown ones are kept
  // and can be read back with GetAttribute.
  virtual bool SetAttribute(const QString& name, const QString& value);
  QString GetAttribute(const QString& name) const;
  // Called by the loader for each child element before it is built as a
  // control; return true when the element is data of this control
  // (list templates, combobox items ...) rather than a child control.
  virtual bool OnChildXml(const pugi::xml_node& child);
  // Called once the attributes and children from the layout are in place.
  virtual void OnInitFinished() {}

  // Tree of layout controls.
  SWindow* GetParentWnd() const { return m_parentWnd; }
  const std::vector<SWindow*>& GetChildren() const { return m_children; }
  int GetChildrenCount() const { return static_cast<int>(m_children.size()); }
  void AddChild(SWindow* child);      // takes ownership (Qt parent)
  void DestroyChild(SWindow* child);  // removes and deletes
  SHostWnd* GetHostWnd() const;

  // Finding descendants (depth first, pre-order). A control of another
  // class counts as absent.
  SWindow* FindChildByName(const QString& name, const QString& cls = {}) const;
  SWindow* FindChildByID(int id, const QString& cls = {}) const;
  template <class T>
  T* FindChildByName(const QString& name) const {
    return dynamic_cast<T*>(FindChildByName(name, QLatin1String(T::GetClassName())));
  }
  template <class T>
  T* FindChildByID(int id) const {
    return dynamic_cast<T*>(FindChildByID(id, QLatin1String(T::GetClassName())));
  }

  // Text: the source text is kept; the shown text is its translation.
  virtual void SetWindowText(const QString& text, bool translate = true);
  virtual QString GetWindowText() const { return m_textShown; }
  QString GetSourceText() const { return m_textSrc; }
  void SetToolTipText(const QString& tip, bool translate = true);
  QString GetToolTipText() const { return toolTip(); }
  // Language changed: re-translate own texts (override to add more; call
  // the base). Broadcast over a tree with BroadcastLanguageChanged.
  virtual void OnLanguageChanged();
  void BroadcastLanguageChanged();
  QString Tr(const QString& src) const;  // in this control's context

  // Visibility and state.
  void SetVisible(bool show) { setVisible(show); }
  bool IsVisible() const { return !isHidden(); }
  virtual void EnableWindow(bool enable);
  bool IsDisabled() const { return (m_state & kStateDisabled) != 0; }
  unsigned GetState() const { return m_state; }
  // Repaints when the state changes and the control paints its states.
  void ModifyState(unsigned add, unsigned remove);
  // Standard skin state: 0 normal, 1 hover, 2 pushed, 3 disabled, +4 checked.
  int StandardStateIndex() const;
  // Whether the look follows the state (hover, pushed, checked, disabled);
  // a control that paints none of it is not repainted when it changes.
  virtual bool PaintsState() const { return true; }

  // Geometry.
  QRect GetClientRect() const { return rect(); }
  QRect GetWindowRect() const { return geometry(); }  // in parent coordinates
  void Move(const QRect& r) { setGeometry(r); }
  const PosSpec& GetPos() const { return m_pos; }
  virtual QSize GetDesiredSize() const;
  virtual void UpdateChildrenPosition();
  QRect ChildRect(const SWindow* child) const;  // from its pos/size

  // Look.
  SSkin* GetSkin() const { return m_skin; }
  void SetSkin(SSkin* skin) { m_skin = skin; update(); }
  // Draw the skin in this state (or frame) instead of the standard state
  // index; -1 goes back to the standard one.
  void SetSkinState(int state) { m_skinState = state; update(); }
  QColor GetTextColor() const { return m_colorText; }
  QColor GetBkgndColor() const { return m_colorBkgnd; }
  int GetTextAlign() const { return m_align; }
  void Invalidate() { update(); }

  // Events.
  // Subscribers run in subscription order; a non-null key replaces an
  // earlier subscription of the same event with the same key (so a list
  // adapter can subscribe each time it binds a reused row).
  int SubscribeEvent(int evtId, EventHandler fn, const void* key = nullptr);
  void UnsubscribeEvent(int token);
  bool FireEvent(EventArgs& e);
  bool FireCommand();

  // Check state (check boxes, radio buttons and any checkable control).
  virtual void SetCheck(bool checked);
  bool IsChecked() const { return (m_state & kStateChecked) != 0; }
  // Clickable controls raise kEvtCmd on a left click released inside, or
  // on Space/Enter while focused. Click() does the same from code.
  void SetClickable(bool on);
  bool IsClickable() const { return m_clickable; }
  void Click();

 protected:
  virtual void OnPaint(QPainter& p);
  void DrawText(QPainter& p, const QRect& r, const QString& text);
  virtual void OnMouseHover();
  virtual void OnMouseLeave();
  virtual bool OnLButtonDown(const QPoint& pt);
  virtual bool OnLButtonUp(const QPoint& pt);
  // What a click does: raise kEvtCmd. Check boxes toggle first, radios check.
  virtual void OnClick() { FireCommand(); }
  void keyPressEvent(QKeyEvent*) override;
  virtual bool OnMouseMove(const QPoint&) { return false; }

  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  struct Subscription {
    int token;
    int evtId;
    const void* key;
    EventHandler fn;
  };
  void ApplyText();

  QString m_name;
  int m_id = 0;
  std::uintptr_t m_userData = 0;
  QString m_textSrc;
  QString m_textShown;
  bool m_textTranslate = true;
  QString m_tipSrc;
  bool m_tipTranslate = true;
  unsigned m_state = kStateNormal;
  bool m_clickable = false;
  SSkin* m_skin = nullptr;
  int m_skinState = -1;
  QColor m_colorText;
  QColor m_colorBkgnd;
  int m_align = Qt::AlignLeft | Qt::AlignVCenter;
  bool m_multiLines = false;  // "multiLines": wrap words, top aligned
  PosSpec m_pos;
  QSize m_size{-1, -1};
  SWindow* m_parentWnd = nullptr;
  std::vector<SWindow*> m_children;
  std::vector<Subscription> m_subs;
  int m_nextToken = 1;
  std::vector<std::pair<QString, QString>> m_extraAttrs;
};

// Parsers shared by controls.
bool ParseBool(const QString& v);
int ParseInt(const QString& v, int fallback = 0);  // decimal or 0x hex
QColor ParseColor(const QString& v);               // #rgb[a], RGB(), @color/x
QFont ParseFont(const QString& v, const QFont& base);  // "face:x,size:12,bold:1"

}  // namespace kb::ui
