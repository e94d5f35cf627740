#pragma once
// Image decoders chosen by component name, and the render factory they are
// attached to. Every known decoder decodes through Qt's image readers.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace kb::ui {

class IImgDecoderFactory {
 public:
  virtual ~IImgDecoderFactory() = default;
  virtual QString GetDescription() const = 0;
  virtual QImage Decode(const QByteArray& data) const = 0;
};

// "imgdecoder-gdip", "imgdecoder-wic", "imgdecoder-stb", "imgdecoder-png";
// any other name gives nullptr.
std::unique_ptr<IImgDecoderFactory> CreateImgDecoderFactory(const QString& component);

class SRenderFactory {
 public:
  void SetImgDecoderFactory(std::shared_ptr<IImgDecoderFactory> f) { m_decoder = std::move(f); }
  IImgDecoderFactory* GetImgDecoderFactory() const { return m_decoder.get(); }
  QImage Decode(const QByteArray& data) const;  // Qt's readers when no decoder

 private:
  std::shared_ptr<IImgDecoderFactory> m_decoder;
};

}  // namespace kb::ui
