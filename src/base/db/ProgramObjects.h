#pragma once
// The objects the program adds to the main database beside the schema's
// tables: the trigram index of the patient-name search and the triggers that
// keep it in step with Paciente. The program makes them again whenever they
// are missing, so a copy of a database may arrive without them; nothing
// else in a database may run code of its own.
#include <QString>
#include <QStringList>

namespace qorv::programobjects {

// The search's full-text table (its storage tables are named after it).
inline const QString NameTrigramTable = QStringLiteral("PacienteNombreTrigramas");

// The triggers, by name.
inline const QString TriggerNameInserted = QStringLiteral("PACIENTE_NombreBusqueda_alta");
inline const QString TriggerNameChanged = QStringLiteral("PACIENTE_NombreBusqueda_cambio");
inline const QString TriggerNameDeleted = QStringLiteral("PACIENTE_NombreBusqueda_baja");
inline const QString TriggerNameRenamed = QStringLiteral("PACIENTE_NombreBusqueda_borrar");

inline QStringList triggers()
{
    return {TriggerNameInserted, TriggerNameChanged, TriggerNameDeleted, TriggerNameRenamed};
}

} // namespace qorv::programobjects
