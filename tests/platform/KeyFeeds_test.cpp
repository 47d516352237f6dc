// The local keyboard over the feeds main adds: asked in order, an extended key's two
// bytes from one feed, the feed of the last key known, and no wait without a live feed.
#include "platform/bios/LocalKeyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/platform/FakeClock.h"
#include "support/platform/FakeKeyboard.h"

namespace {

// A feed over the test keyboard's queue of key bytes.
class QueueFeed : public platform::bios::KeyFeed {
 public:
  bool KeyWaiting() override { return keys.KeyPressed(); }
  uint8_t TakeKey() override { return keys.ReadKey(); }
  bool Live() override { return live; }

  testing_support::FakeKeyboard keys;
  bool live = true;
};

class KeyFeeds : public testing::Test {
 protected:
  void SetUp() override {
    platform::bios::AddKeyFeed(&first_);
    platform::bios::AddKeyFeed(&second_);
  }
  void TearDown() override {
    platform::bios::RemoveKeyFeed(&first_);
    platform::bios::RemoveKeyFeed(&second_);
  }

  QueueFeed first_;
  QueueFeed second_;
};

TEST_F(KeyFeeds, EarlierFeedFirstAndAnExtendedKeyNeverSplit) {
  first_.keys.Type("a");
  first_.keys.PressExtended(platform::bios::kScanF9);
  second_.keys.PressExtended(platform::bios::kScanF6);
  second_.keys.Type("b");
  std::vector<int> keys;
  std::vector<const platform::bios::KeyFeed*> from;
  while (platform::bios::LocalKeyPressed()) {
    keys.push_back(platform::bios::LocalReadKey());
    from.push_back(platform::bios::LastKeyFeed());
  }
  EXPECT_EQ(keys, (std::vector<int>{'a', 0, platform::bios::kScanF9, 0, platform::bios::kScanF6, 'b'}));
  EXPECT_EQ(from, (std::vector<const platform::bios::KeyFeed*>{&first_, &first_, &first_, &second_, &second_,
                                                               &second_}));

  // A key arriving on the first feed between the two bytes of the second's waits.
  second_.keys.PressExtended(platform::bios::kScanF7);
  EXPECT_EQ(platform::bios::LocalReadKey(), 0);
  first_.keys.Type("c");
  EXPECT_EQ(platform::bios::LocalReadKey(), platform::bios::kScanF7);
  EXPECT_EQ(platform::bios::LastKeyFeed(), &second_);
  EXPECT_EQ(platform::bios::LocalReadKey(), 'c');
}

TEST_F(KeyFeeds, ReadWaitsWhileAFeedIsLiveAndGivesZeroWhenNoneIs) {
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock installed(clock);
  clock.on_wait = [&] {
    if (clock.Idles() == 3) second_.keys.Type("x");
  };
  first_.live = false;
  EXPECT_EQ(platform::bios::LocalReadKey(), 'x');
  EXPECT_EQ(clock.Idles(), 3);

  second_.live = false;
  EXPECT_EQ(platform::bios::LocalReadKey(), 0) << "no live feed: no key can come";
  EXPECT_EQ(clock.Idles(), 3);
}

TEST_F(KeyFeeds, ARemovedFeedIsNoLongerAsked) {
  second_.keys.Type("z");
  platform::bios::RemoveKeyFeed(&second_);
  EXPECT_FALSE(platform::bios::LocalKeyPressed());
  platform::bios::AddKeyFeed(&second_);
  EXPECT_EQ(platform::bios::LocalReadKey(), 'z');
}

}  // namespace
