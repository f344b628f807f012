#pragma once
// The handwritten signatures a load collects (registration, preparation,
// validation, delivery, invoice) come from the signature capture of the care
// subsystem. Callers ask for them through this interface, before they open a
// transaction: a dialog never waits for the user while rows are locked.
//
// A signature binds the record it signs: the caller builds a SignedRecord,
// turns it into its canonical text with signedRecordText and hands that text
// in; whoever verifies the signature later rebuilds the same record from the
// stored rows and checks against its text (care/Signatures.h).
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qorv {

enum SignatureKind {
    FirmaTipoRegistro = 1,
    FirmaTipoPreparacion = 2,
    FirmaTipoValidacion = 3,
    FirmaTipoEntrega = 4,
    FirmaTipoFactura = 5
};

// What a signature is bound to. A record that has no load or patient leaves
// the id at 0; `lineas` are whatever lines of the record the caller wants
// protected, in a fixed order.
struct SignedRecord {
    qint64 idRecarga = 0;
    qint64 idPaciente = 0;
    int tipo = 0;
    QDateTime fecha;
    QStringList lineas;
};

// The canonical text of a record: one field a line, every value escaped so
// that no value can pass for a separator or for another field, and the
// number of lines written out, so that two different records never give the
// same text. The date is ISO 8601 to the second, without a time zone (as
// dates are stored); an invalid date is empty.
QString signedRecordText(const SignedRecord& record);

class SignatureRequest {
public:
    virtual ~SignatureRequest() = default;
    // Asks for a signature of kind `tipo` (SignatureKind; another number is
    // always asked for) over the record text `registro`, proposing
    // `firmante` as the signer. `firmaGuardada` is the signature the record
    // holds so far: the dialog shows it and keeps it when nothing new is
    // signed. Returns the signature data text; empty when the preferences
    // ask for no signature of that kind or nothing was signed.
    virtual QString PedirFirma(const QString& firmaGuardada, const QString& registro, const QString& firmante,
                               int tipo) = 0;
    // A signature taken over `registroAnterior` (a record the database had
    // not numbered yet), sealed again to `registroNuevo` (the numbered
    // record as stored) inside the transaction that stores both. Empty when
    // it does not verify against the earlier text. A request that seals
    // nothing keeps the text as it is.
    virtual QString Revincular(const QString& firma, const QString& registroAnterior, const QString& registroNuevo)
    {
        Q_UNUSED(registroAnterior);
        Q_UNUSED(registroNuevo);
        return firma;
    }
};

// Stand-in for tests and the benchmark: always answers the same text and
// records the request.
class FixedSignature : public SignatureRequest {
public:
    explicit FixedSignature(QString texto = {})
        : m_texto(std::move(texto))
    {
    }
    QString PedirFirma(const QString& firmaGuardada, const QString& registro, const QString& firmante,
                       int tipo) override
    {
        ++peticiones;
        ultimaFirmaGuardada = firmaGuardada;
        ultimoRegistro = registro;
        ultimoFirmante = firmante;
        ultimoTipo = tipo;
        return m_texto;
    }
    int peticiones = 0;
    QString ultimaFirmaGuardada;
    QString ultimoRegistro;
    QString ultimoFirmante;
    int ultimoTipo = 0;

private:
    QString m_texto;
};

} // namespace qorv
