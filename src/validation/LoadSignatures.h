#pragma once
// The three handwritten signatures of a load (preparation, validation,
// delivery) read and checked against the records they bind, for the
// signatures dialog of the validation screen.
#include "care/Signatures.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace qorv {

class TDM;

struct SignatureColumn {
    int tipo = 0; // SignatureKind
    QString titulo; // translated caption of the kind
    SignatureCheck check; // what the stored text says against its record
    bool verificable = true; // false: no record to check a present signature against
    // One line the column shows under the pad: empty when nothing was
    // signed, "MANIPULADA", the legacy note, the unreadable key's note, or
    // nothing for a good one.
    QString estado;
};

// The canonical text a kind's signature of the load binds, or nullopt when
// this program cannot rebuild it.
using SignedRecordBuilder = std::function<std::optional<QString>(int tipo)>;

// The record texts of the three signatures, rebuilt from the stored load:
// the preparation's (the load as stored), the validation's (at
// FechaValidado, by IdValidador) and the delivery's (at FechaEntrega).
// nullopt when the load does not exist.
std::optional<QString> RegistroFirmaPreparacion(TDM& dm, int idRecarga);
std::optional<QString> RegistroFirmaValidacion(TDM& dm, int idRecarga);
std::optional<QString> RegistroFirmaEntrega(TDM& dm, int idRecarga);

// The columns in the order preparation, validation, delivery; nullopt when
// the load has no RecargaFirmas row (the dialog is then not shown).
std::optional<std::array<SignatureColumn, 3>> LeerFirmasCarga(TDM& dm, int idRecarga,
                                                              const SignedRecordBuilder& registro);

} // namespace qorv
