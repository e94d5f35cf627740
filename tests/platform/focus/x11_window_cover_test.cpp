// The X11 cover watch: the sum of the windows above, and the watch
// against a real display (Xvfb with openbox) with a window covered whole
// by a screen-wide window, as a screen locker's is.
#include "platform/os/linux/x11_window_cover.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "platform/focus/desktop_session.h"
#include "platform/focus/session_suite.h"
#include "platform/focus/x11_client.h"

namespace kb::os {
namespace {

using test::Client;
using test::SessionSuite;
using test::X11Session;

TEST(CoveredWhole, OnlyWhenNoPixelOfTheTargetIsLeft) {
  const CoverRect target{100, 100, 200, 100};
  const struct {
    const char* name;
    std::vector<CoverRect> above;
    bool covered;
  } cases[] = {
      {"nothing above", {}, false},
      {"the same rectangle", {{100, 100, 200, 100}}, true},
      {"a larger one", {{0, 0, 1000, 1000}}, true},
      {"one pixel short at the right", {{100, 100, 199, 100}}, false},
      {"two halves that meet", {{100, 100, 100, 100}, {200, 100, 100, 100}}, true},
      {"two halves with a gap", {{100, 100, 100, 100}, {201, 100, 99, 100}}, false},
      {"four overlapping pieces", {{90, 90, 120, 60}, {200, 90, 110, 60}, {90, 140, 130, 70}, {210, 140, 90, 70}},
       true},
      {"beside it", {{300, 100, 200, 100}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CoveredWhole(target, c.above), c.covered) << c.name;
  EXPECT_FALSE(CoveredWhole({0, 0, 0, 0}, {{0, 0, 10, 10}})) << "an empty window is never covered";
}

class X11WindowCoverTest : public SessionSuite<X11Session> {
 protected:
  // The state the watch reports once it says `expected`; what it said
  // last when that never comes.
  static std::optional<bool> WaitFor(X11WindowCover& cover, bool expected) {
    std::optional<bool> last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (last != expected && std::chrono::steady_clock::now() < deadline) {
      if (const auto now = cover.TakeCovered()) last = now;
      if (last == expected) break;
      pollfd readable{cover.EventFd(), POLLIN, 0};
      ::poll(&readable, 1, 200);
    }
    return last;
  }
  // What the watch says once the server has answered everything asked
  // before; the watch's own answer comes in the same order.
  static std::optional<bool> Settled(X11WindowCover& cover, Client& client) {
    client.Sync();
    pollfd readable{cover.EventFd(), POLLIN, 0};
    ::poll(&readable, 1, 200);
    return cover.TakeCovered();
  }
  // A window of ours in the window manager's frame, and its watch.
  struct Watched {
    explicit Watched(const std::string& display)
        : client(display),
          window(client.Ok() ? client.Open({std::string("ours\0Ours\0", 10), "Ours", {}, {}, {}})
                             : xcb_window_t{XCB_WINDOW_NONE}),
          cover(display, window) {}
    Client client;
    xcb_window_t window;
    X11WindowCover cover;
  };
};

TEST_F(X11WindowCoverTest, SaysWhenAWindowIsCoveredWholeAndWhenItIsSeenAgain) {
  Watched ours(session_->Display());
  ASSERT_TRUE(ours.cover.Ok());
  EXPECT_EQ(ours.cover.TakeCovered(), std::optional<bool>(false)) << "first word: seen";
  EXPECT_FALSE(ours.cover.Lost());

  const xcb_window_t locker = ours.client.OpenCover();
  EXPECT_EQ(WaitFor(ours.cover, true), std::optional<bool>(true)) << "covered by a screen-wide window";
  ours.client.Close(locker);
  EXPECT_EQ(WaitFor(ours.cover, false), std::optional<bool>(false)) << "the cover went";
  ours.client.Close(ours.window);
}

TEST_F(X11WindowCoverTest, WindowsThatTogetherCoverItHideIt) {
  Client client(session_->Display());
  ASSERT_TRUE(client.Ok());
  // Windows that no manager moves: where they are is where they stay.
  const xcb_window_t window = client.OpenCover(std::array<int, 4>{100, 100, 200, 100});
  client.Sync();
  X11WindowCover cover(session_->Display(), window);
  ASSERT_TRUE(cover.Ok());
  ASSERT_EQ(cover.TakeCovered(), std::optional<bool>(false));
  const xcb_window_t top = client.OpenCover(std::array<int, 4>{0, 0, 4000, 150});
  EXPECT_NE(Settled(cover, client), std::optional<bool>(true)) << "its lower half is seen";
  const xcb_window_t bottom = client.OpenCover(std::array<int, 4>{0, 150, 4000, 100});
  EXPECT_EQ(WaitFor(cover, true), std::optional<bool>(true)) << "the two together";
  client.Close(bottom);
  EXPECT_EQ(WaitFor(cover, false), std::optional<bool>(false));
  client.Close(top);
  client.Close(window);
}

TEST_F(X11WindowCoverTest, UnderACompositingManagerNothingIsSaid) {
  Watched ours(session_->Display());
  ASSERT_TRUE(ours.cover.Ok());
  ours.client.ClaimSelection("_NET_WM_CM_S0");
  EXPECT_EQ(ours.cover.TakeCovered(), std::optional<bool>(false));
  // The compositor's own screen-wide window hides nothing.
  const xcb_window_t overlay = ours.client.OpenCover();
  EXPECT_NE(Settled(ours.cover, ours.client), std::optional<bool>(true));
  ours.client.Close(overlay);
  ours.client.Close(ours.window);
}

TEST_F(X11WindowCoverTest, NoWatchForAWindowThatDoesNotExist) {
  EXPECT_FALSE(X11WindowCover(session_->Display(), 0x3fffff0).Ok());
  EXPECT_EQ(PlatformWindowCover("wayland", 0x3fffff0), nullptr);
  EXPECT_EQ(PlatformWindowCover("xcb", 0), nullptr);
}

TEST_F(X11WindowCoverTest, AServerThatEndsIsLost) {
  Watched ours(session_->Display());
  ASSERT_TRUE(ours.cover.Ok());
  session_->StopServer();
  pollfd readable{ours.cover.EventFd(), POLLIN, 0};
  ASSERT_GT(::poll(&readable, 1, 20000), 0);
  EXPECT_EQ(ours.cover.TakeCovered(), std::nullopt);
  EXPECT_TRUE(ours.cover.Lost());
}

}  // namespace
}  // namespace kb::os
