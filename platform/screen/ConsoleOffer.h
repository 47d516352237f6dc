// The local screen and keyboard offered to a sysop console that attaches from
// elsewhere (mvconsole), for a door with no terminal of its own or beside it. The
// program's main installs the host's offer; until then none can be made.
#pragma once

#include <cstdint>
#include <string>

namespace platform::screen {

// What a console's listing shows of the program that offers itself.
struct ConsoleListing {
  int16_t minutes_on = 0;
  int16_t minutes_left = 0;
  std::string caller_name;  // code page 437
};
using ConsoleListingSource = ConsoleListing (*)();

class ConsoleOffer {
 public:
  virtual ~ConsoleOffer() = default;
  // Offers the console for node, listed with what source gives; false with problem set
  // to why not (the program runs on without it).
  virtual bool Offer(int node, ConsoleListingSource source, std::string& problem) = 0;
  // Ends every attached console and takes the offer away.
  virtual void Withdraw() = 0;
};

// nullptr puts back the offer that cannot be made.
void InstallConsoleOffer(ConsoleOffer* offer);
ConsoleOffer& SysopConsoleOffer();

}  // namespace platform::screen
