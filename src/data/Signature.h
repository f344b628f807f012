#pragma once
// The signatures a load collects (preparation, validation, delivery) come
// from the signature capture of the care subsystem. The data module asks for
// them through this interface, before it opens a transaction: a dialog never
// waits for the user while rows are locked.
#include <QString>

#include <memory>

namespace qorv {

enum SignatureKind { FirmaTipoValidacion = 1, FirmaTipoPreparacion = 2, FirmaTipoEntrega = 3 };

class SignatureRequest {
public:
    virtual ~SignatureRequest() = default;
    // The signature text of `firmante` for the kind; empty when the
    // preferences ask for no signature of that kind or the capture failed.
    virtual QString PedirFirma(const QString& firmante, SignatureKind tipo) = 0;
};

// The screen that saves a load hands its capture in (LoadSaveOptions);
// without one no signature is asked for.

// Stand-in for tests and the benchmark: always answers the same text and
// counts the requests.
class FixedSignature : public SignatureRequest {
public:
    explicit FixedSignature(QString texto = {}) : m_texto(std::move(texto)) {}
    QString PedirFirma(const QString& firmante, SignatureKind tipo) override
    {
        ++peticiones;
        ultimoFirmante = firmante;
        ultimoTipo = tipo;
        return m_texto;
    }
    int peticiones = 0;
    QString ultimoFirmante;
    SignatureKind ultimoTipo = FirmaTipoPreparacion;

private:
    QString m_texto;
};

} // namespace qorv
