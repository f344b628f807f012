/*
 * Reads a load's stored preparation, validation and delivery signatures and checks each against
 * the text of the record it covers. The Registro functions rebuild that text from the data stored
 * now, and LeerFirmasCarga uses them wherever the caller's builder gives no text. Data altered
 * after signing therefore shows up as a failed check, which becomes the column's status text.
 */
#include "validation/LoadSignatures.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Signature.h"
#include "data/SignedLoadRecords.h"
#include "validation/DeliverySignature.h"
#include "validation/LoadValidation.h"

namespace qorv {

std::optional<QString> RegistroFirmaValidacion(TDM& dm, int idRecarga)
{
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT idPaciente, FechaValidado, IdValidador FROM Recarga WHERE idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return std::nullopt;
    const QDateTime fecha = dbToDateTime(rowValue(rows.front(), QStringLiteral("FechaValidado")));
    return signedRecordText(RegistroValidacion(dm, idRecarga,
                                               rowValue(rows.front(), QStringLiteral("idPaciente")).toLongLong(), fecha,
                                               rowValue(rows.front(), QStringLiteral("IdValidador")).toInt()));
}

std::optional<QString> RegistroFirmaPreparacion(TDM& dm, int idRecarga)
{
    const SignedRecord r = RegistroPreparacionGuardada(dm.mainDb(), idRecarga);
    // An idRecarga of 0 marks a record that was not found. Returning nothing lets the signature
    // show as not verifiable instead of manipulated.
    if (r.idRecarga == 0)
        return std::nullopt;
    return signedRecordText(r);
}

std::optional<QString> RegistroFirmaEntrega(TDM& dm, int idRecarga)
{
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT idPaciente, FechaEntrega FROM Recarga WHERE idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return std::nullopt;
    // Only the day goes into the record, in line with deliver, which stores FechaEntrega at
    // midnight.
    return signedRecordText(DeliverySignedRecord(
        idRecarga, rowValue(rows.front(), QStringLiteral("idPaciente")).toInt(),
        dbToDate(rowValue(rows.front(), QStringLiteral("FechaEntrega"))), DeliverySignedLines(dm, idRecarga)));
}

std::optional<std::array<SignatureColumn, 3>> LeerFirmasCarga(TDM& dm, int idRecarga,
                                                              const SignedRecordBuilder& registro)
{
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral(
            "SELECT FirmaPreparacion, FirmaValidacion, FirmaEntrega FROM RecargaFirmas WHERE IDRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return std::nullopt;
    const QVariantMap& fila = rows.front();
    struct Tipo {
        int tipo;
        const char* campo;
        const char* clave;
        const char* titulo;
    };
    // This order is also the order of the returned columns, and campo must match a column of the
    // SELECT above.
    static const Tipo tipos[3] = {
        {FirmaTipoPreparacion, "FirmaPreparacion", "CAPTION_FIRMA_CARGA", "Firma Preparación"},
        {FirmaTipoValidacion, "FirmaValidacion", "CAPTION_FIRMA_VALIDACION", "Firma ValidaciÓn"},
        {FirmaTipoEntrega, "FirmaEntrega", "CAPTION_FIRMA_CENTREGA", "Firma Entrega"},
    };
    std::array<SignatureColumn, 3> columnas;
    for (int i = 0; i < 3; ++i) {
        SignatureColumn& c = columnas[i];
        c.tipo = tipos[i].tipo;
        c.titulo = Lng(QLatin1String(tipos[i].clave), QString::fromUtf8(tipos[i].titulo));
        const QString firma = rowValue(fila, QLatin1String(tipos[i].campo)).toString();
        // An empty signature leaves its column with just type and title, while a load without a
        // RecargaFirmas row returns no columns at all.
        if (firma.trimmed().isEmpty())
            continue;
        std::optional<QString> texto = registro ? registro(c.tipo) : std::nullopt;
        if (!texto) {
            if (c.tipo == FirmaTipoValidacion)
                texto = RegistroFirmaValidacion(dm, idRecarga);
            else if (c.tipo == FirmaTipoPreparacion)
                texto = RegistroFirmaPreparacion(dm, idRecarga);
            else
                texto = RegistroFirmaEntrega(dm, idRecarga);
        }
        // With no record text the check below runs against an empty string, so its manipulation
        // result means nothing for such a signature. That is why verificable is tested before
        // manipulada.
        c.verificable = texto.has_value() || !isQorvSignature(firma);
        c.check = checkSignature(texto.value_or(QString()), firma);
        // The first match sets the message: old format, no record to check against, unreadable
        // key, then manipulation. A signature that fits none of them gets no status text here.
        if (c.check.legacy)
            c.estado = Lng(QStringLiteral("CAPTION_FIRMA_LEGADA"),
                           QStringLiteral("FIRMA PRESENTE (FORMATO ANTIGUO, NO VERIFICABLE)"));
        else if (!c.verificable)
            c.estado = Lng(QStringLiteral("CAPTION_FIRMA_NO_VERIFICABLE"),
                           QStringLiteral("FIRMA PRESENTE (NO VERIFICABLE AQUI)"));
        else if (c.check.claveIlegible)
            c.estado = unreadableKeyText();
        else if (c.check.manipulada)
            c.estado = Lng(QStringLiteral("CAPTION_FIRMA_MANIPULADA"),
                           QStringLiteral("La información del registro ha sido MANIPULADA despues de la firma."));
    }
    return columnas;
}

} // namespace qorv
