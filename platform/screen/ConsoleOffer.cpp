// The console offer switch; without a host no console can attach.
#include "platform/screen/ConsoleOffer.h"

namespace platform::screen {
namespace {

class NoOffer : public ConsoleOffer {
 public:
  bool Offer(int, ConsoleListingSource, std::string& problem) override {
    problem = "no host to offer it on";
    return false;
  }
  void Withdraw() override {}
};

NoOffer no_offer;
ConsoleOffer* installed_offer = &no_offer;

}  // namespace

void InstallConsoleOffer(ConsoleOffer* offer) { installed_offer = offer != nullptr ? offer : &no_offer; }

ConsoleOffer& SysopConsoleOffer() { return *installed_offer; }

}  // namespace platform::screen
