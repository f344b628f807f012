#pragma once
// The device screens' messages in the common message boxes. Tests read what
// was shown and answer questions without a modal box.
#include "machine/DeviceProgramming.h"

#include <QStringList>
#include <functional>

namespace qorv {

class DeviceMessageBoxes : public DeviceMessages {
public:
    QStringList mostrados; // newest last
    std::function<bool(const QString&)> responder;
    bool sinCuadros = false;

    void error(const QString& texto) override;
    void aviso(const QString& texto) override;
    bool confirmar(const QString& texto) override;
};

} // namespace qorv
