#pragma once
// With QORV_LOOPBACK_ONLY=1 (tests, CI, trying the program without a real
// dispenser) every destination outside 127.0.0.0/8 is refused and logged.
// Every outgoing connection or datagram asks here first.
#include <QHostAddress>
#include <QString>

#include <functional>

namespace qorv {

bool loopbackOnly();

// True when the program may send to `address`; logs a refusal.
bool destinationAllowed(const QHostAddress& address);
// The same for a host name or address text ("localhost", "127.0.0.1",
// "update.example"): in loopback-only mode a name is allowed only when it is
// "localhost" or a literal loopback address, never resolved.
bool destinationAllowed(const QString& host);
// For URLs: checks the URL's host.
bool urlAllowed(const QString& url);

// A destination asked for again and again (the machine announcement, once a
// second) is logged the first time it is refused and then at most once in
// this many milliseconds.
inline constexpr qint64 kRefusalLogIntervalMs = 60 * 60 * 1000;
// Tests replace the clock (milliseconds, monotonic) and forget what was
// logged; null restores the steady clock.
void setRefusalLogClock(std::function<qint64()> clock);

} // namespace qorv
