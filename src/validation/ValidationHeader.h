#pragma once
// The header of the validation screen: what it shows of a load, and the
// saving of what the pharmacist may change there (the two comments, the
// delivery date and the blister number, whose parts are split back into
// the load's numbering fields by the pharmacy's blister-number format).
#include "base/db/RowEdit.h"
#include "validation/LoadValidation.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorv {

class TDM;

// The numbering fields of a load that the blister number is made of.
struct BlisterNumberParts {
    std::optional<int> refRecarga;
    std::optional<int> bano;
    std::optional<int> bncorreAno;
    std::optional<int> bncorreAnoFarma;
};

// Splits the edited blister number `texto` by format `formato`
// (INBlisterFormat): 0 the whole text is the load number; 1 and 4
// characters 1-2 the yearly sequence and 3-4 the year; 2 and 5 characters
// 1-4 the pharmacy's yearly sequence and 5-6 the year; 3 characters 1-3 the
// load number; with the province rule (`provincia19`) formats 1 and 4 are
// used whatever the format. A format without parts (6, or one outside 0 to
// 6) gives no parts. Parts not taken from the text stay unset (the load
// keeps its own). nullopt when a part taken from the text is not a whole
// number.
std::optional<BlisterNumberParts> DividirNumeroBlister(int formato, bool provincia19, const QString& texto);

// What the header shows of a load.
struct ValidationHeader {
    int idRecarga = 0;
    int idPaciente = 0;
    QString paciente, refPaciente;
    QString refRecarga, numeroBlister, notas;
    QDate fechaInicio, fechaFin;
    QDateTime fechaRealizado, fechaValidado;
    QDate fechaEntrega, fechaRetornado;
    QString preparador, validador;
    QString temperatura, humedad;
    QString coment, comentP;
    bool manipulado = false; // ImChange
    bool dispositivo = false; // idTipoBlister 1
    bool ultimaCarga = false; // the patient's load with the latest start date
    int ultimoAcceso = 0; // the access log's last row when it was read
};

// Reads the header; nullopt when the load does not exist.
std::optional<ValidationHeader> LeerCabecera(TDM& dm, int idRecarga);

// What the screen hands to the save.
struct HeaderEdits {
    QString coment, comentP;
    std::optional<QDate> fechaEntrega; // nullopt: not delivered
    QString numeroBlister;
    // The header as the screen read it. With it, only what differs from it
    // is written, and only while the stored header is still what was read;
    // without it, what differs from the stored header is written.
    std::optional<ValidationHeader> leida;
};

enum class HeaderSaveOutcome { Saved, BadNumber, Refused, NotFound, Failed, ChangedElsewhere };

// Saves the header edits of a load in one transaction: of the comments,
// the delivery date and the blister number those that changed, and, for
// the patient's latest load
// with a stored blister number and a format with parts, the numbering
// fields (and the patient's last load number when the load number
// changed). A changed delivery date or blister number is written to the
// access log and refused to a user who may not validate (`usuario` null or
// of profile 2); the comments may be saved by anyone. A header changed
// elsewhere since the screen read it (another workstation delivered the
// load) is not overwritten: ChangedElsewhere, with a message naming who
// changed it as the access log tells, and nothing written.
HeaderSaveOutcome GuardarCabecera(TDM& dm, const TUsuario* usuario, int idRecarga, const HeaderEdits& e,
                                  const ValidationSettings& s, QString* mensaje = nullptr,
                                  const std::function<void(const QString&)>& antesDePaso = {});

// Saves the comment (Coment) of a load from a screen that shows only it:
// written only when `editado` differs from `leido` (as the screen read it),
// and not over a comment another workstation saved since (ChangedElsewhere,
// nothing written). Deleted: the load is gone.
RowEditOutcome GuardarComentarioCarga(TDM& dm, int idRecarga, const QString& leido, const QString& editado);

// The load a patient's validation entry opens: the newest load not yet
// validated, else the newest load (loads of a day without doses left out);
// 0 when the patient has none.
int CargaParaValidar(TDM& dm, int idPaciente);

} // namespace qorv
