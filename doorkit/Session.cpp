// The one session record of the program.
#include "doorkit/Session.h"

namespace doorkit {

SessionRecord Session;

}  // namespace doorkit
