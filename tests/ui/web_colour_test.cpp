// Web addresses handed to the desktop, and the layer's colour attributes.
#include "test_util.h"

#include "platform/ui/swindow.h"
#include "platform/ui/web_address.h"

#include <QColor>
#include <QUrl>

#include <vector>

using namespace kb::ui;

TEST_F(UiTest, OnlyHttpAndHttpsAddressesAreOpened) {
  std::vector<QUrl> opened;
  // The opener records each URL instead of launching anything, so each case can count how often it
  // was reached.
  app->SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  struct Case {
    const char* address;
    bool opens;
  };
  // Only http and https with a host pass; surrounding spaces and upper-case schemes are tolerated,
  // while empty text, no scheme, other schemes, a bare scheme and a space inside the host are
  // refused.
  for (const Case& c : {Case{"https://www.example.com/", true},
                        Case{"http://example.com/keyboard?id=1", true},
                        Case{"  HTTPS://Example.com  ", true},
                        Case{"", false},
                        Case{"   ", false},
                        Case{"www.example.com", false},
                        Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false},
                        Case{"mailto:support@example.com", false},
                        Case{"ftp://example.com/", false},
                        Case{"C:\\Windows\\notepad.exe", false},
                        Case{"https://", false},
                        Case{"https:example.com", false},
                        Case{"http://exa mple.com/", false}}) {
    SCOPED_TRACE(c.address);
    // Cleared per case so the size check sees only this case's calls.
    opened.clear();
    const QString address = QString::fromLatin1(c.address);
    EXPECT_EQ(IsWebAddress(address), c.opens);
    EXPECT_EQ(OpenWebAddress(address), c.opens);
    ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
    if (c.opens) {
      // The opener gets the trimmed text, so the spaced HTTPS case arrives without its blanks.
      EXPECT_EQ(opened[0], QUrl(address.trimmed()));
    }
  }
}

TEST_F(UiTest, OpeningReportsTheDesktopsAnswer) {
  // OpenWebAddress returns the opener's answer, not just whether the address was acceptable.
  app->SetUrlOpener([](const QUrl&) { return false; });  // no browser
  EXPECT_FALSE(OpenWebAddress(QStringLiteral("https://example.com/")));
}

TEST(ParseColor, WithoutAlphaIsOpaqueWithAlphaKeepsIt) {
  struct Case {
    const char* text;
    QColor want;  // invalid: does not read
  };
  // Three and four digits double each digit, so #1234 gives alpha 0x44; six digits are opaque,
  // eight carry alpha last; five digits or a non-hex digit read as invalid.
  for (const Case& c : {Case{"#123", QColor(0x11, 0x22, 0x33, 255)},
                        Case{"#102030", QColor(0x10, 0x20, 0x30, 255)},
                        Case{" #A0b0C0 ", QColor(0xA0, 0xB0, 0xC0, 255)},
                        Case{"#10203040", QColor(0x10, 0x20, 0x30, 0x40)},
                        Case{"#102030ff", QColor(0x10, 0x20, 0x30, 255)},
                        Case{"#10203000", QColor(0x10, 0x20, 0x30, 0)},
                        Case{"#1234", QColor(0x11, 0x22, 0x33, 0x44)},
                        Case{"rgb(1,2,3)", QColor(1, 2, 3, 255)},
                        Case{"RGBA(1, 2, 3, 4)", QColor(1, 2, 3, 4)},
                        Case{"red", QColor(255, 0, 0, 255)},
                        Case{"#12345", QColor()},
                        Case{"#1234567g", QColor()},
                        Case{"", QColor()}}) {
    SCOPED_TRACE(c.text);
    const QColor got = ParseColor(QString::fromLatin1(c.text));
    // Channels are compared only when a valid colour is expected.
    EXPECT_EQ(got.isValid(), c.want.isValid());
    if (c.want.isValid()) {
      EXPECT_EQ(got.rgba(), c.want.rgba());
    }
  }
}
