#pragma once
// The web patients' loads to the cloud ("sync/carga") and what the cloud
// answers for each: its token for the load and, once the patient's app has
// data, the load's adherence list. Every routine works on the calling
// thread's own connection to the main database.
//
// A reply is stored in one transaction, after it arrived whole: a failed
// reply (not an array), a time-out or a program that ends mid-post leaves
// every row pending; an element the reply gets wrong (no "cargaId" or
// "token", a load that was not sent) leaves its own load pending. Only the
// snapshots that were sent are marked: a snapshot written while the post
// was on its way stays pending and goes with the next run.
#include "data/SyncScheduler.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace qorv {

inline const QString kHorasDosisDefecto = QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|");

// The first four take times of a take-times text as "HH:MM" (each take
// "HHNN|kind|caption;", captions of any length). An empty text gives the
// default take times.
QStringList HorasDosisJSON(const QString& horas);
// "Entregado" when delivered, else "Retornado" when returned, else "Preparado".
QString EstadoCargaWeb(const QString& fechaEntrega, const QString& fechaRetornado);

// 0 no load to send, 1 uploaded and stored, 2 not configured or failed.
// The loads of the patient that end after today.
int SyncCargasPaciente(int idPaciente, const QString& horas, const QString& alarma, const QString& serial);
// The patient's latest load.
int SyncCargaRecarga(int idPaciente, const QString& horas, const QString& alarma, const QString& serial);
// Every pending snapshot of every web patient (the background worker).
SyncOutcome SyncTodasCargasPendientes();
// The patient's snapshots that are pending, running or whose adherence is
// older than their end (the adherence screen). True when stored.
bool SyncCargasPendientes(int idPaciente);

// Sets Paciente.IDWEBPaci to the patient's id.
void MarcarPacienteWeb(int idPaciente);

// Stores a "sync/carga" reply in one transaction. `enviadas`: each load id
// of the body sent, with the newest snapshot that was sent (rows above it
// stay pending). Only elements naming a load of `enviadas` with a string
// "token" are stored; any other element is logged (and shown in "-TODO")
// with its load id and its load stays pending. False (and nothing stored)
// when the reply is not a JSON array. `rechazados`: how many elements of a
// sent load (or without "cargaId") could not be stored.
bool GuardarRespuestaCargas(const QString& reply, const QHash<int, int>& enviadas,
                            std::optional<int> pacienteWeb = std::nullopt, int* rechazados = nullptr);
// One element: the load's token and, when "tomas" came, its adherence
// (a null QVariant clears it) dated today. False when no load has that id.
bool ActualizarCargaWeb(const QString& cargaId, const QString& token, const std::optional<QVariant>& tomas,
                        std::optional<int> hastaSnapshot = std::nullopt);

// The cloud hooks of other parts: they send nothing and answer the empty text.
QString LeerVacio1(int idSpd);
QString LeerVacio2(const QString& idWEBRecarga);
QString LeerVacio3(const QString& idRecarga);
QString BorrarCargaWeb(const QString& idWEBRecarga);

} // namespace qorv
