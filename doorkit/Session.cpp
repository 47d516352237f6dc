// The one session record of the program.
#include "doorkit/Session.h"

SessionRecord Session;
