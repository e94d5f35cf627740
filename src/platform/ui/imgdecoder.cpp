/*
 * Picks an image decoder by component name: each of the four accepted names yields a decoder that
 * reports that name as its description and decodes with QImage::fromData, and SRenderFactory
 * decodes through whichever decoder is attached.
 */
#include "platform/ui/imgdecoder.h"

#include <array>

namespace kb::ui {
namespace {

class QtImgDecoderFactory final : public IImgDecoderFactory {
 public:
  explicit QtImgDecoderFactory(QString name) : m_name(std::move(name)) {}
  QString GetDescription() const override { return m_name; }
  QImage Decode(const QByteArray& data) const override { return QImage::fromData(data); }

 private:
  QString m_name;
};

}  // namespace

std::unique_ptr<IImgDecoderFactory> CreateImgDecoderFactory(const QString& component) {
  static constexpr std::array<const char*, 4> kKnown = {"imgdecoder-gdip", "imgdecoder-wic",
                                                        "imgdecoder-stb", "imgdecoder-png"};
  for (const char* k : kKnown)
    if (component == QLatin1String(k)) return std::make_unique<QtImgDecoderFactory>(component);
  return nullptr;
}

QImage SRenderFactory::Decode(const QByteArray& data) const {
  // With no decoder attached, decoding still goes through Qt's readers, so results match those of
  // any known decoder.
  return m_decoder ? m_decoder->Decode(data) : QImage::fromData(data);
}

}  // namespace kb::ui
