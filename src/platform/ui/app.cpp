/*
 * Holds the toolkit's process-wide state: resource providers, the embedded system resources, the
 * string, color, skin and style tables filled from UI definitions, named ids, translators and the
 * registered host windows. Loading a UI definition reads each listed table through LoadXmlDocument
 * and dispatches it by element name. Image decoding can be started ahead: PrefetchImages walks a
 * layout and queues decodes on a WorkAhead worker, and LoadImage or a skin's loader takes the
 * finished image under the same resource-name key. Adding a provider or loading a UI definition
 * drops that worker and whatever it had queued.
 */
#include "platform/ui/app.h"

#include "platform/ui/host_wnd.h"
#include "platform/ui/native_look.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImageReader>

#include <pugixml.hpp>

#include "platform/os/work_ahead.h"

#include <algorithm>
#include <map>
#include <thread>

// The toolkit's default resources are compiled into the library.
static void InitSystemResources() { Q_INIT_RESOURCE(kbui_sysres); }

namespace kb::ui {
namespace {
// Set by the constructor and cleared by the destructor only while it still points at that object,
// so Get() gives the most recently constructed live application or null.
SApplication* g_app = nullptr;
}

struct SApplication::Tables {
  std::vector<std::pair<QString, QString>> strings;  // in file order
  std::map<QString, QColor> colors;                  // lower-case keys
  pugi::xml_document styles;
  std::map<QString, pugi::xml_node> styleIndex;      // lower-case keys
  struct SkinSource {
    QString resName;
    QByteArray data;
  };
  // resName is the key a prefetched decode of this skin is filed under; data holds the encoded
  // bytes read when the skin table was loaded.
  std::map<QString, SkinSource> skinSources;  // lower-case skin names
};

struct SApplication::Ahead {
  os::WorkAhead<QImage> work;
};

namespace {
// Decoded, and premultiplied in place: the pixmap then takes the pixels
// over instead of converting them into a second buffer of the same size.
QImage DecodeForPixmap(const SRenderFactory& render, const QByteArray& data) {
  QImage image = render.Decode(data);
  if (image.hasAlphaChannel()) image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

// The format is detected from the header bytes; an empty or unrecognised buffer gives an empty
// format name and so false.
bool IsImage(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  return !QImageReader::imageFormat(&buffer).isEmpty();
}

// Includes nest no deeper in a sound package; a loop of them stops here.
constexpr int kMaxIncludeDepth = 8;
}  // namespace

// A null render factory is replaced by a default one, so m_render is never null for DecodeImage
// and Prefetch.
SApplication::SApplication(std::shared_ptr<SRenderFactory> render, QString appName)
    : m_render(render ? std::move(render) : std::make_shared<SRenderFactory>()),
      m_appName(std::move(appName)), m_tables(std::make_unique<Tables>()) {
  InitSystemResources();
  RegisterBuiltinControls(m_factories);
  g_app = this;
}

SApplication::~SApplication() {
  // m_ahead is declared first, so without this it would be destroyed last, after the skins, tables
  // and providers.
  m_ahead.reset();  // the worker ends before anything it was given
  if (g_app == this) g_app = nullptr;
}

SApplication* SApplication::Get() { return g_app; }

QString SApplication::GetAppDir() const { return QCoreApplication::applicationDirPath(); }

// Inserting at the front makes the newest provider the first one FindProvider asks. With an empty
// uidef the result is true; otherwise it is whether that definition loaded.
bool SApplication::AddResProvider(std::unique_ptr<SResProvider> res, const QString& uidef) {
  if (!res) return false;
  m_ahead.reset();  // what was decoded ahead may come from a package now hidden
  m_providers.insert(m_providers.begin(), std::move(res));
  return uidef.isEmpty() || LoadUiDef(uidef);
}

bool SApplication::LoadSystemResources() {
  auto sys = std::make_unique<SResProvider>();
  // m_system is replaced only when the embedded package opens. The name uidef:sys_init is then
  // looked up like any other, so an added provider that also has it is read first.
  if (!sys->Init(QStringLiteral(":/kbui/sysres"))) return false;
  m_system = std::move(sys);
  return LoadUiDef(QStringLiteral("uidef:sys_init"));
}

const SResProvider* SApplication::FindProvider(const QString& type, const QString& name) const {
  for (const auto& p : m_providers)
    if (p->HasResource(type, name)) return p.get();
  if (m_system && m_system->HasResource(type, name)) return m_system.get();
  return nullptr;
}

// A name without a type:name split, or one that no provider serves, gives an empty buffer, which
// callers treat as missing.
QByteArray SApplication::LoadRawBuffer(const QString& resName) const {
  QString type, name;
  if (!SplitResName(resName, type, name)) return {};
  const SResProvider* p = FindProvider(type, name);
  return p ? p->GetRawBuffer(type, name) : QByteArray();
}

bool SApplication::LoadXmlDocument(pugi::xml_document& doc, const QString& resName) const {
  const QByteArray data = LoadRawBuffer(resName);
  if (data.isEmpty()) return false;
  return static_cast<bool>(doc.load_buffer(data.constData(), static_cast<size_t>(data.size())));
}

bool SApplication::LoadXmlDocument(pugi::xml_document& doc, const QString& name,
                                   const QString& type) const {
  return LoadXmlDocument(doc, type + QLatin1Char(':') + name);
}

QPixmap SApplication::LoadImage(const QString& resName) const {
  // A prefetched image is handed out once; a second LoadImage of the same name decodes again from
  // the raw bytes.
  if (std::optional<QPixmap> ahead = TakeAhead(resName)) return *ahead;
  return DecodeImage(LoadRawBuffer(resName));
}

QSize SApplication::ImageSize(const QString& ref) const {
  // Skin names are tried before resource names. QBuffer needs a non-const array, hence the local
  // copy; empty data gives an invalid size.
  if (const SSkin* skin = GetSkin(ref)) return skin->GetSkinSize();
  QByteArray data = LoadRawBuffer(ref);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).size();
}

QPixmap SApplication::DecodeImage(const QByteArray& data) const {
  if (data.isEmpty()) return {};
  return QPixmap::fromImage(DecodeForPixmap(*m_render, data));
}

std::optional<QPixmap> SApplication::TakeAhead(const QString& resName) const {
  if (!m_ahead) return std::nullopt;
  // The key is the same std::string form Prefetch filed the image under; for a skin that is its
  // src, not its name.
  std::optional<QImage> image = m_ahead->work.Take(resName.toStdString());
  if (!image) return std::nullopt;
  return QPixmap::fromImage(std::move(*image));
}

void SApplication::PrefetchLayoutImages(const QString& layoutResName) const {
  pugi::xml_document doc;
  if (LoadXmlDocument(doc, layoutResName)) PrefetchImages(doc.document_element(), 0);
}

void SApplication::PrefetchImages(const pugi::xml_node& layout) const { PrefetchImages(layout, 0); }

void SApplication::PrefetchImages(const pugi::xml_node& layout, int depth) const {
  // Walks this node and its following siblings and descends into each element's children at the
  // same depth; only includes raise the depth.
  for (pugi::xml_node n = layout; n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    for (pugi::xml_attribute a : n.attributes()) {
      const QString value = QString::fromUtf8(a.value());
      // Values that are empty, longer than 128 characters or contain a space are not treated as
      // skin or resource names.
      if (value.isEmpty() || value.size() > 128 || value.contains(QLatin1Char(' '))) continue;
      if (auto it = m_tables->skinSources.find(value.toLower()); it != m_tables->skinSources.end()) {
        // A skin is queued under its src, and only while it has not been decoded yet; a value
        // matching a skin name is not also tried as a resource name.
        if (const SSkin* skin = m_skins.Get(value); skin && !skin->IsLoaded())
          Prefetch(it->second.resName, it->second.data);
        continue;
      }
      QString type, name;
      if (!SplitResName(value, type, name) || !FindProvider(type, name)) continue;
      if (std::string_view(n.name()) == "include") {
        if (depth >= kMaxIncludeDepth) continue;
        pugi::xml_document included;
        if (LoadXmlDocument(included, value)) PrefetchImages(included.document_element(), depth + 1);
        continue;
      }
      // The bytes are not read again for a name the worker already holds as queued, running, or
      // done and not yet taken.
      if (m_ahead && m_ahead->work.Holds(value.toStdString())) continue;
      // Only data that Qt recognises as an image is queued, so other resources such as XML are
      // left alone.
      if (const QByteArray data = LoadRawBuffer(value); IsImage(data)) Prefetch(value, data);
    }
    PrefetchImages(n.first_child(), depth);
  }
}

void SApplication::Prefetch(const QString& resName, const QByteArray& data) const {
  // With one core the worker would only take turns with the window.
  static const bool one_core = std::thread::hardware_concurrency() == 1;
  // The worker is created on first use, and again after each reset. Add refuses a key it already
  // holds, so a name queued twice is decoded once.
  if (data.isEmpty() || one_core) return;
  if (!m_ahead) m_ahead = std::make_unique<Ahead>();
  // The job has its own copy of the decoders: nothing it uses is shared
  // with this thread but the image bytes, which are never written.
  m_ahead->work.Add(resName.toStdString(), [render = *m_render, data] { return DecodeForPixmap(render, data); });
}

QIcon SApplication::LoadIcon(const QString& resName) const {
  const QPixmap pm = LoadImage(resName);
  return pm.isNull() ? QIcon() : QIcon(pm);
}

bool SApplication::LoadUiDef(const QString& uidef) {
  m_ahead.reset();  // skins may change their images
  pugi::xml_document doc;
  // False only when the definition itself does not load; a table that fails to load is skipped and
  // the result is still true.
  if (!LoadXmlDocument(doc, uidef)) return false;
  for (pugi::xml_node n : doc.document_element().children()) {
    const std::string_view kind = n.name();
    if (kind == "qss") {  // a style sheet is text, not XML
      ApplyStyleSheet(*this, QString::fromUtf8(n.attribute("src").value()));
      continue;
    }
    pugi::xml_document table;
    // Elements of any other kind still have their src loaded, but nothing below uses it.
    if (!LoadXmlDocument(table, QString::fromUtf8(n.attribute("src").value()))) continue;
    const pugi::xml_node root = table.document_element();
    if (kind == "string") LoadStringTable(root);
    else if (kind == "color") LoadColorTable(root);
    else if (kind == "skin") LoadSkinTable(root);
    else if (kind == "style") LoadStyleTable(root);
    else if (kind == "palette") ApplyPalette(root);
  }
  return true;
}

void SApplication::LoadStringTable(const pugi::xml_node& root) {
  for (pugi::xml_node n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    m_tables->strings.emplace_back(QString::fromUtf8(n.name()),
                                   QString::fromUtf8(n.attribute("value").value()));
  }
}

void SApplication::LoadColorTable(const pugi::xml_node& root) {
  for (pugi::xml_node n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    m_tables->colors[QString::fromUtf8(n.name()).toLower()] =
        ParseColor(QString::fromUtf8(n.attribute("value").value()));
  }
}

void SApplication::LoadSkinTable(const pugi::xml_node& root) {
  for (pugi::xml_node n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    const QString name = QString::fromUtf8(n.attribute("name").value());
    // The encoded bytes are read now, from the package as it stands; only
    // the decoding waits until the skin is first used.
    const QString src = QString::fromUtf8(n.attribute("src").value());
    const QByteArray data = LoadRawBuffer(src);
    // states wins when it is positive; otherwise frames is used, defaulting to 1. For example,
    // states="0" frames="4" gives 4 parts, and neither attribute gives 1.
    int parts = n.attribute("states").as_int(0);
    if (parts <= 0) parts = n.attribute("frames").as_int(1);
    QMargins margin;
    const auto m = QString::fromUtf8(n.attribute("margin").value()).split(QLatin1Char(','));
    // Only exactly four comma-separated parts set the margins; any other form leaves all four at
    // zero.
    if (m.size() == 4) margin = QMargins(ParseInt(m[0]), ParseInt(m[1]), ParseInt(m[2]), ParseInt(m[3]));
    // A later skin of the same name, in any letter case, replaces this source entry.
    m_tables->skinSources[name.toLower()] = {src, data};
    m_skins.Add(std::make_unique<SSkin>(
        name,
        [this, src, data] {
          // The loader first takes an image decoded ahead under src, and otherwise decodes the
          // bytes captured at table load, so it never reads the package again.
          if (std::optional<QPixmap> ahead = TakeAhead(src)) return *ahead;
          return DecodeImage(data);
        },
        parts, n.attribute("vertical").as_bool(), margin));
  }
}

void SApplication::LoadStyleTable(const pugi::xml_node& root) {
  for (pugi::xml_node n : root.children("class")) {
    // append_copy keeps the node alive in styles after table is destroyed; a repeated class name
    // re-points the index at the newer copy.
    pugi::xml_node copy = m_tables->styles.append_copy(n);
    m_tables->styleIndex[QString::fromUtf8(n.attribute("name").value()).toLower()] = copy;
  }
}

QString SApplication::GetString(int index) const {
  // Indices run over every loaded string table in reading order, because each table is appended to
  // the same list.
  if (index < 0 || index >= static_cast<int>(m_tables->strings.size())) return {};
  return m_tables->strings[static_cast<size_t>(index)].second;
}

QString SApplication::GetString(const QString& name) const {
  // Names match case-sensitively, unlike colors and styles, and the first entry with a given name
  // wins.
  for (const auto& [k, v] : m_tables->strings)
    if (k == name) return v;
  return {};
}

QColor SApplication::GetColor(const QString& name) const {
  auto it = m_tables->colors.find(name.toLower());
  return it == m_tables->colors.end() ? QColor() : it->second;
}

const pugi::xml_node* SApplication::GetStyle(const QString& name) const {
  auto it = m_tables->styleIndex.find(name.toLower());
  return it == m_tables->styleIndex.end() ? nullptr : &it->second;
}

QString SApplication::ResolveString(const QString& v) const {
  // The eight-character prefix "@string/" is cut off and the rest looked up by name; an unknown
  // name gives an empty string.
  if (v.startsWith(QLatin1String("@string/"))) return GetString(v.mid(8));
  return v;
}

int SApplication::NamedIdByName(const QString& name) const {
  // m_namedIds is a std::span over the caller's table, which it does not own.
  return FindNamedId(m_namedIds, name.toUtf8().constData());
}

QString SApplication::NameByNamedId(int id) const {
  const char* n = FindNamedIdName(m_namedIds, id);
  return n ? QString::fromUtf8(n) : QString();
}

QString SApplication::Translate(const QString& ctx, const QString& src) const {
  return m_translators.Translate(ctx, src);
}

bool SApplication::LoadTranslator(const QString& name, const QString& type) {
  pugi::xml_document doc;
  if (!LoadXmlDocument(doc, name, type)) return false;
  auto tr = std::make_shared<STranslator>();
  if (!tr->Load(doc.child("language"))) return false;
  m_translators.SetLanguage(tr->Name());
  m_translators.InstallTranslator(std::move(tr));
  return true;
}

void SApplication::BroadcastLanguageChanged() {
  // Iterates over a copy, so a host may add or remove itself while it is being told.
  const auto hosts = m_hosts;
  for (SHostWnd* h : hosts) h->BroadcastLanguageChanged();
}

void SApplication::AddHost(SHostWnd* h) {
  if (std::find(m_hosts.begin(), m_hosts.end(), h) == m_hosts.end()) m_hosts.push_back(h);
}

void SApplication::RemoveHost(SHostWnd* h) {
  m_hosts.erase(std::remove(m_hosts.begin(), m_hosts.end(), h), m_hosts.end());
}

int SApplication::Run(SHostWnd& main) {
  QEventLoop loop;
  // The host holds the loop only while exec runs; it is cleared again before the exit code is
  // returned.
  main.SetMainLoop(&loop);
  const int code = loop.exec();
  main.SetMainLoop(nullptr);
  return code;
}

}  // namespace kb::ui
