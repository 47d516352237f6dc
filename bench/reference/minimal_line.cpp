// The smallest interactive program: prints one line and waits for Enter. Start-up time
// and peak memory of the door and the editor are set against it.
#include <iostream>
#include <string>

int main() {
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
