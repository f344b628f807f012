#pragma once
// Analytic parameters (OSA_ParamAnalisis): a description and an optional
// lower and upper limit, each stored as protected text with a decimal comma.
#include "care/FollowUp.h"

namespace qorv {

class TDM;

struct ParametroAnalitico {
    int idParam = 0; // 0: a new one
    QString descripcion;
    QString minimo, maximo; // as typed in the workstation's format; empty: no limit
    ProtectedText antesDescripcion;
    QVariantMap leido; // the columns as shown when read: a save writes what differs
};

// Every parameter, sorted by description: IDParam, DescParam, Vmin, Vmax
// (floats, Null when absent).
MemTable ParametrosAnaliticos(TDM& dm);
// One parameter with its limits shown in `locale`'s format; nullopt when
// there is no such row.
std::optional<ParametroAnalitico> LeerParametro(TDM& dm, int idParam, const QLocale& locale);
// No description, no limit at all, a limit that is not a number in
// `locale` (the lower one first).
CareCheck ComprobarParametro(const ParametroAnalitico& p, const QLocale& locale);
// Appends or edits; returns the id. An edit writes only what differs from
// `leido` (see GuardarEdicionSeguimiento: RowEditRefused when it changed or
// went elsewhere).
int GuardarParametro(TDM& dm, const ParametroAnalitico& p, const QLocale& locale);
// The diagnoses that use the parameter (deleted ones' links included).
int UsosParametro(TDM& dm, int idParam);
void BorrarParametro(TDM& dm, int idParam);

} // namespace qorv
