#pragma once
// The signatures a load collects (preparation, validation, delivery) come
// from the signature capture of the care subsystem. The data module asks for
// them through this interface, before it opens a transaction: a dialog never
// waits for the user while rows are locked.
#include <QString>

#include <memory>

namespace qorv {

enum TipoFirma { FirmaTipoValidacion = 1, FirmaTipoPreparacion = 2, FirmaTipoEntrega = 3 };

class SolicitudFirma {
public:
    virtual ~SolicitudFirma() = default;
    // The signature text of `firmante` for the kind; empty when the
    // preferences ask for no signature of that kind or the capture failed.
    virtual QString PedirFirma(const QString& firmante, TipoFirma tipo) = 0;
};

// The capture installed by the user interface; null until one is (no
// signature is then asked for).
SolicitudFirma* solicitudFirma();
void setSolicitudFirma(std::shared_ptr<SolicitudFirma> s);

// Stand-in for tests and the benchmark: always answers the same text and
// counts the requests.
class FirmaFija : public SolicitudFirma {
public:
    explicit FirmaFija(QString texto = {}) : m_texto(std::move(texto)) {}
    QString PedirFirma(const QString& firmante, TipoFirma tipo) override
    {
        ++peticiones;
        ultimoFirmante = firmante;
        ultimoTipo = tipo;
        return m_texto;
    }
    int peticiones = 0;
    QString ultimoFirmante;
    TipoFirma ultimoTipo = FirmaTipoPreparacion;

private:
    QString m_texto;
};

} // namespace qorv
