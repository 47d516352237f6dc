// The keyboard switch: the feeds the program's main added, merged (none until then: no
// local keys), or a test's key source in their place. Used from the program's own
// thread only.
#include "platform/bios/LocalKeyboard.h"

#include <algorithm>
#include <vector>

#include "platform/Halt.h"
#include "platform/clock/Clock.h"

namespace platform::bios {
namespace {

class MergedFeeds : public KeySource {
 public:
  bool KeyPressed() override { return WaitingFeed() != nullptr; }

  // Waits for a key as the BIOS did; while no feed is live there never is one, so it
  // gives 0.
  uint8_t ReadKey() override {
    while (pair_owner_ == nullptr && WaitingFeed() == nullptr && AnyLive()) {
      clock::GetClock().Idle(1000);
      CheckTermination();
    }
    KeyFeed* from = pair_owner_ != nullptr ? pair_owner_ : WaitingFeed();
    if (from == nullptr) return 0;
    const bool second_byte = pair_owner_ != nullptr;
    const uint8_t key = from->TakeKey();
    pair_owner_ = (!second_byte && key == 0) ? from : nullptr;
    last_feed_ = from;
    return key;
  }

  void Add(KeyFeed* feed) {
    if (feed == nullptr || std::find(feeds_.begin(), feeds_.end(), feed) != feeds_.end()) return;
    feeds_.push_back(feed);
  }

  void Remove(KeyFeed* feed) {
    std::erase(feeds_, feed);
    if (pair_owner_ == feed) pair_owner_ = nullptr;
    if (last_feed_ == feed) last_feed_ = nullptr;
  }

  const KeyFeed* LastFeed() const { return last_feed_; }

 private:
  KeyFeed* WaitingFeed() {
    for (KeyFeed* feed : feeds_) {
      if (feed->KeyWaiting()) return feed;
    }
    return nullptr;
  }

  bool AnyLive() {
    return std::any_of(feeds_.begin(), feeds_.end(), [](KeyFeed* feed) { return feed->Live(); });
  }

  std::vector<KeyFeed*> feeds_;
  // The feed that owes the scan code of an extended key whose 0 was read: the pair
  // never interleaves with another feed's keys.
  KeyFeed* pair_owner_ = nullptr;
  KeyFeed* last_feed_ = nullptr;
};

MergedFeeds& Merged() {
  static MergedFeeds merged;
  return merged;
}

KeySource* test_keyboard = nullptr;

}  // namespace

void AddKeyFeed(KeyFeed* feed) { Merged().Add(feed); }

void RemoveKeyFeed(KeyFeed* feed) { Merged().Remove(feed); }

const KeyFeed* LastKeyFeed() { return Merged().LastFeed(); }

KeySource& LocalKeyboard() { return test_keyboard != nullptr ? *test_keyboard : Merged(); }

void SetLocalKeyboard(KeySource* keyboard) { test_keyboard = keyboard; }

bool LocalKeyboardInstalled() { return test_keyboard != nullptr; }

}  // namespace platform::bios
