#include "platform/clipboard/OnDemandKeyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace murmelo {
namespace {

// Sessions as a desktop opens them: each logs what it is sent, may be stopped from outside,
// and logs its closing when it is dropped.
struct Desktop {
  std::vector<std::string> log;
  int opened = 0;
  std::shared_ptr<bool> stopped;  // the open session's, if any

  OnDemandKeyboard keyboard() {
    return OnDemandKeyboard([this](QString&) -> std::optional<OnDemandKeyboard::Session> {
      const int id = ++opened;
      log.push_back("open " + std::to_string(id));
      stopped = std::make_shared<bool>(false);
      auto closer = std::shared_ptr<void>(
          nullptr, [this, id](void*) { log.push_back("close " + std::to_string(id)); });
      return [this, id, closer, gone = stopped](int code, bool down, QString& error) {
        if (*gone) {
          error = "stopped";
          return false;
        }
        log.push_back(std::to_string(id) + (down ? " +" : " -") + std::to_string(code));
        return true;
      };
    });
  }
};

TEST(OnDemandKeyboard, OpensAtTheFirstKeyAndClosesWhenTold) {
  Desktop desktop;
  OnDemandKeyboard keyboard = desktop.keyboard();
  QString error;
  EXPECT_TRUE(desktop.log.empty());  // nothing open, nothing shown, until a key is needed
  EXPECT_TRUE(keyboard.key(29, true, error));
  EXPECT_TRUE(keyboard.key(29, false, error));
  keyboard.close();
  EXPECT_FALSE(keyboard.isOpen());
  EXPECT_EQ(desktop.log, (std::vector<std::string>{"open 1", "1 +29", "1 -29", "close 1"}));
}

// The user stopped the session (GNOME's indicator): the next keystroke opens a new one; a
// release alone never goes to a session that did not see its press.
TEST(OnDemandKeyboard, AStoppedSessionIsOpenedAnewAtTheNextPress) {
  Desktop desktop;
  OnDemandKeyboard keyboard = desktop.keyboard();
  QString error;
  ASSERT_TRUE(keyboard.key(29, true, error));
  *desktop.stopped = true;
  EXPECT_FALSE(keyboard.key(29, false, error));
  EXPECT_TRUE(keyboard.key(47, true, error));
  EXPECT_EQ(desktop.log,
            (std::vector<std::string>{"open 1", "1 +29", "close 1", "open 2", "2 +47"}));
}

}  // namespace
}  // namespace murmelo
