/*
 * Turns each UploadResult::Status into a short English text; the switch has no default, so a
 * compiler that warns about unhandled enum values can point out a newly added status.
 */
#include "machine/Uploader.h"

namespace qorv {

QString uploadStatusName(UploadResult::Status status)
{
    using S = UploadResult::Status;
    switch (status) {
    case S::Ok:
        return QStringLiteral("ok");
    case S::Refused:
        return QStringLiteral("destination refused");
    case S::Unreachable:
        return QStringLiteral("unreachable");
    case S::HostKeyMismatch:
        return QStringLiteral("host key not trusted");
    case S::LoginRefused:
        return QStringLiteral("login refused");
    case S::TransferFailed:
        return QStringLiteral("transfer failed");
    case S::FileUnreadable:
        return QStringLiteral("file unreadable");
    case S::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

} // namespace qorv
