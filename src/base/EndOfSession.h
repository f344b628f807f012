#pragma once
// The system's end of the session (SIGTERM: a logout, a shutdown, a
// service manager stopping the program) is taken from the event loop,
// never inside the signal itself: the program then ends the way its own
// Cerrar ends it, what runs on a machine first.
#include <functional>

class QObject;

namespace qorv {

// From now on each SIGTERM calls `ended` from the event loop, while
// `context` lives; a later call replaces the earlier one. Without a
// context alive the signal is only logged: the program goes on.
void onEndOfSession(QObject* context, std::function<void()> ended);

} // namespace qorv
