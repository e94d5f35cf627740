/*
 * Turns command-line values into SceneOptions, and renders a layout with them. RenderLayout builds
 * the host window, applies visibility, texts, tab pages and sample rows, then pumps events. Next
 * it gives labels, marks and an optional hover to every keyboard picture and pumps events again.
 * Finally it grabs the window or one control, paints the pointer and tooltip over the grab, and
 * saves a PNG.
 */
#include "preview_scene.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "keys/ui/coord_button_image.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/tabctrl.h"
#include "preview_samples.h"

namespace uires_tools {
namespace {

// Base 0 accepts hex and octal, so "4, 0x10" appends 4 and 16. Empty text appends nothing and
// succeeds. A bad part fails, and the parts before it stay appended.
bool ParseIntList(const QString& text, std::vector<int>& out) {
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int v = part.trimmed().toInt(&ok, 0);
    if (!ok) return false;
    out.push_back(v);
  }
  return true;
}

// Walks depth first and includes w itself.
void FindPictures(kb::ui::SWindow* w, std::vector<kb::CoordButtonImage*>& out) {
  if (auto* p = dynamic_cast<kb::CoordButtonImage*>(w)) out.push_back(p);
  for (kb::ui::SWindow* c : w->GetChildren()) FindPictures(c, out);
}

// Tooltips are windows of their own and never in a grab: paint the bubble.
void PaintTooltip(QImage& img, QPoint at, const QString& text) {
  if (text.isEmpty()) return;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(12);
  p.setFont(f);
  const QRect tr = p.fontMetrics().boundingRect(text);
  // The box sits 14 px right of and 18 px below the pointer, padded 20 px wide and 12 px high. It
  // moves left if it would pass 4 px from the right edge.
  QRectF box(at.x() + 14, at.y() + 18, tr.width() + 20, tr.height() + 12);
  if (box.right() > img.width() - 4) box.moveRight(img.width() - 4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 90));
  // The shadow goes first, 2 px lower, so the bubble covers all but its lower rim.
  p.drawRoundedRect(box.translated(0, 2), 5, 5);
  p.setBrush(QColor(0xe6, 0xe9, 0xef));
  p.drawRoundedRect(box, 5, 5);
  p.setPen(QColor(0x15, 0x17, 0x1c));
  p.drawText(box, Qt::AlignCenter, text);
}

// The pointer itself, a plain arrow, so the hovered key reads as hovered.
void PaintPointer(QImage& img, QPoint at) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  // The outline starts at the tip, so `at` is the point the arrow shows.
  arrow.moveTo(at);
  arrow.lineTo(at + QPointF(0, 17));
  arrow.lineTo(at + QPointF(4.5, 13));
  arrow.lineTo(at + QPointF(8, 20));
  arrow.lineTo(at + QPointF(10.5, 19));
  arrow.lineTo(at + QPointF(7, 12));
  arrow.lineTo(at + QPointF(12, 12));
  arrow.closeSubpath();
  p.setPen(QPen(Qt::black, 1.2));
  p.setBrush(Qt::white);
  p.drawPath(arrow);
}

}  // namespace

bool ReadSceneOptions(const QCommandLineParser& p, SceneOptions& opt, QString* error) {
  auto fail = [&](const QString& what) {
    if (error) *error = what;
    return false;
  };
  if (p.isSet(QStringLiteral("size"))) {
    const QStringList wh = p.value(QStringLiteral("size")).split(QLatin1Char('x'));
    // "800x600" passes. "800", "800x" and "0x600" fail, because toInt gives 0 for empty or bad
    // text.
    if (wh.size() != 2 || wh[0].toInt() <= 0 || wh[1].toInt() <= 0) return fail(QStringLiteral("--size wants WxH"));
    opt.size = QSize(wh[0].toInt(), wh[1].toInt());
  }
  if (p.isSet(QStringLiteral("hover"))) {
    bool ok = false;
    opt.hover_key = p.value(QStringLiteral("hover")).toInt(&ok, 0);
    if (!ok) return fail(QStringLiteral("--hover wants a key id"));
  }
  // An unset --mark gives empty text, which adds nothing.
  if (!ParseIntList(p.value(QStringLiteral("mark")), opt.marked_keys))
    return fail(QStringLiteral("--mark wants key ids separated by commas"));
  for (const QString& l : p.values(QStringLiteral("label"))) {
    const int eq = l.indexOf(QLatin1Char('='));
    bool ok = false;
    // There must be a name before '=', so "=Esc" or text with no '=' fails. "0x41=Esc" labels key
    // 65 with "Esc", and a later label for the same id wins.
    const int id = eq > 0 ? l.left(eq).toInt(&ok, 0) : 0;
    if (!ok) return fail(QStringLiteral("--label wants ID=TEXT"));
    opt.labels[id] = l.mid(eq + 1);
  }
  for (const QString& t : p.values(QStringLiteral("tab"))) {
    const int eq = t.indexOf(QLatin1Char('='));
    bool ok = false;
    // The index is base ten, so "tabs=2" selects page 2 of the control "tabs".
    const int page = eq > 0 ? t.mid(eq + 1).toInt(&ok) : 0;
    if (!ok) return fail(QStringLiteral("--tab wants NAME=INDEX"));
    opt.tabs[t.left(eq)] = page;
  }
  opt.samples = p.isSet(QStringLiteral("samples"));
  opt.crop = p.value(QStringLiteral("crop"));
  for (const QString& t : p.values(QStringLiteral("text"))) {
    const int eq = t.indexOf(QLatin1Char('='));
    // The text may be empty: "title=" clears what the control shows.
    if (eq <= 0) return fail(QStringLiteral("--text wants NAME=TEXT"));
    opt.texts[t.left(eq)] = t.mid(eq + 1);
  }
  opt.show = p.values(QStringLiteral("show"));
  opt.hide = p.values(QStringLiteral("hide"));
  return true;
}

bool RenderLayout(const QString& layout, const QString& out_png, const SceneOptions& opt,
                  QString* error) {
  // "XML_MAINWND" becomes "LAYOUT:XML_MAINWND"; a name that already has a colon is used as it is.
  const QString res = layout.contains(QLatin1Char(':')) ? layout : QStringLiteral("LAYOUT:") + layout;
  kb::ui::SHostWnd wnd(res);
  if (!wnd.Create()) {
    if (error) *error = res + QStringLiteral(": layout does not load");
    return false;
  }
  if (opt.size.isValid()) wnd.resize(opt.size);
  wnd.show();
  // Show runs before hide, so a name given to both ends hidden. Unknown names are ignored here,
  // unlike --crop.
  for (const QString& n : opt.show)
    if (auto* c = wnd.FindChildByName(n)) c->SetVisible(true);
  for (const QString& n : opt.hide)
    if (auto* c = wnd.FindChildByName(n)) c->SetVisible(false);
  for (const auto& [name, text] : opt.texts)
    if (auto* c = wnd.FindChildByName(name)) c->SetWindowText(text, false);
  for (const auto& [name, page] : opt.tabs)
    if (auto* t = dynamic_cast<kb::ui::STabCtrl*>(wnd.FindChildByName(name))) t->SetCurSel(page);
  if (opt.samples) FillSampleLists(wnd);
  // Runs pending events before the keyboard pictures are searched and their key rectangles read.
  QApplication::processEvents();

  std::vector<kb::CoordButtonImage*> pictures;
  FindPictures(&wnd, pictures);
  // (-1, -1) means no hovered key; the x >= 0 tests below rely on it.
  QPoint pointer(-1, -1);
  QString tip;
  for (kb::CoordButtonImage* pic : pictures) {
    for (const auto& [id, text] : opt.labels) pic->SetKeyText(id, text.toStdString());
    for (int id : opt.marked_keys) pic->SetKeyMark(id, true);
    if (opt.hover_key < 0) continue;
    const auto key = pic->GetKey(opt.hover_key);
    if (!key) continue;
    // The pointer goes 4 px below the key's centre: a key spanning 10..50 by 20..40 gets (30, 34).
    // If several pictures have the key, the last one sets the pointer and tooltip.
    const QPoint local((key->rect.left + key->rect.right) / 2, (key->rect.top + key->rect.bottom) / 2 + 4);
    QMouseEvent move(QEvent::MouseMove, local, pic->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pic, &move);
    pointer = pic->mapTo(&wnd, local);
    tip = pic->GetToolTipText();
  }
  // A second pass lets the move, labels and marks reach the widgets before the grab.
  QApplication::processEvents();
  QWidget* target = &wnd;
  if (!opt.crop.isEmpty()) {
    target = wnd.FindChildByName(opt.crop);
    if (!target) {
      if (error) *error = opt.crop + QStringLiteral(": no such control in ") + res;
      return false;
    }
    // The pointer is mapped from window to crop-control coordinates so it lands on the same spot
    // in the smaller picture.
    if (pointer.x() >= 0) pointer = target->mapFrom(&wnd, pointer);
  }
  // The grab holds neither pointer nor tooltip, so both are painted onto the image afterwards,
  // pointer first.
  QImage img = target->grab().toImage();
  if (pointer.x() >= 0) {
    PaintPointer(img, pointer);
    PaintTooltip(img, pointer, tip);
  }
  if (!img.save(out_png, "PNG")) {
    if (error) *error = out_png + QStringLiteral(": cannot write");
    return false;
  }
  return true;
}

}  // namespace uires_tools
