/*
 * Registers three screen openers that each run a modal dialog and are finished when it closes,
 * which is why they return no widget. Input comes in the context's arguments, and the guide and
 * patient photo openers write their outcome through the "result" pointer when the caller supplied
 * one.
 */
#include "validation/ui/PhotoAndGuideScreens.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "validation/ui/DlgBlisterManual.h"

#include <QApplication>

namespace qorv {

namespace {

// Gives null when the argument is absent or holds another type, so callers test it before writing.
QVariantMap* resultOf(const ScreenContext& c)
{
    return c.arguments.value(QStringLiteral("result")).value<QVariantMap*>();
}

// Prefers the active window, so a dialog opened from another dialog is parented to that one and
// not to the main window behind it.
QWidget* parentOf(const ScreenContext& c)
{
    if (QWidget* w = QApplication::activeWindow())
        return w;
    return c.mainWindow;
}

} // namespace

void registerPhotoAndGuideScreens(ScreenOpeners& screens, CameraSourceFactory cameras)
{
    screens.add(screenname::FillingGuide, [](const ScreenContext& c) -> QWidget* {
        const int r = ShowBlisterGuide(guideFromArguments(c.arguments), parentOf(c));
        if (QVariantMap* result = resultOf(c))
            result->insert(QStringLiteral("modalResult"), r);
        return nullptr;
    });
    // The factory is captured by copy because the opener runs long after this function's parameter
    // is gone.
    screens.add(screenname::BlisterPhoto, [cameras](const ScreenContext& c) -> QWidget* {
        CapturarFotoBlister(c.arguments.value(QStringLiteral("idPaciente")).toInt(),
                            c.arguments.value(QStringLiteral("idRecarga")).toLongLong(), c.dispenser, cameras,
                            parentOf(c));
        return nullptr;
    });
    screens.add(screenname::PatientPhoto, [cameras](const ScreenContext& c) -> QWidget* {
        const bool ok = CapturarFotoPaciente(c.arguments.value(QStringLiteral("path")).toString(), c.dispenser, cameras,
                                             parentOf(c));
        if (QVariantMap* result = resultOf(c))
            result->insert(QStringLiteral("ok"), ok);
        return nullptr;
    });
}

} // namespace qorv
